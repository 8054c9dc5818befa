/*
 * Climbs from the wanted folder to the nearest one that exists, keeping the names passed on the
 * way in missing_, which make() later works through from the outside in. Names for temporaries are
 * built and recognised here from the same mark, alphabet and length.
 */
#include "host/files/OutputFolder.h"

#include <cerrno>
#include <random>

#include "host/common/SystemReason.h"
#include "host/files/Refuse.h"

OutputFolder::OutputFolder(const std::filesystem::path& folder, const std::filesystem::path& named,
                           std::string cannot, bool mayMake)
    : path_(folder), named_(named), basePath_(folder) {
  // Up to the nearest folder that exists; the names below it are made at the commit.
  while (!openBase(cannot)) {
    // The climb ends at a root, which is its own parent, or at ".", which folderOf gives for a
    // bare name; without this test it could go on forever.
    const bool top = basePath_ == "." || basePath_ == basePath_.parent_path();
    // Only a folder of pictures is made; a file's folder is the user's to make.
    if (!mayMake)
      refuse(named_, cannot, "the folder does not exist and is not made; make it first");
    if (top || basePath_.filename() == "..") refuse(named_, cannot, systemReason(ENOENT));
    // Inserted in front because the climb meets the innermost name first: b, then a, gives {a, b}.
    missing_.insert(missing_.begin(), basePath_.filename());
    basePath_ = folderOf(basePath_);
  }
}

void OutputFolder::make() {
  std::filesystem::path path = basePath_;
  for (const std::filesystem::path& name : missing_)
    makeOne(path /= name);
  // Reached only when no makeOne threw; from here exists() is true.
  missing_.clear();
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

namespace {

constexpr std::string_view kMark = ".tallowick-";
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLetters = 12;

}  // namespace

std::string temporaryName() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name(kMark);
  for (std::size_t i = 0; i < kRandomLetters; ++i)
    name += kLetters[random() % kLetters.size()];
  return name;
}

bool isTemporaryName(std::string_view name) {
  // 11 characters of mark and 12 letters make 23. The length is tested first, so substr cannot
  // start past the end.
  return name.size() == kMark.size() + kRandomLetters && name.starts_with(kMark) &&
         name.substr(kMark.size()).find_first_not_of(kLetters) == std::string_view::npos;
}

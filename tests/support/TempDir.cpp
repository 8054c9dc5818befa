#include "support/TempDir.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include "host/common/PathText.h"
#include "support/Files.h"

namespace support {

TempDir::TempDir(std::string_view label) {
  // create_directory makes the folder only if nothing of that name exists, so a name taken by
  // another process or test is never shared: it is tried again with other random digits.
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "tallowick-" + std::string(label) + "-" + std::to_string(random()) +
                             std::to_string(random());
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + pathText(base));
}

TempDir::~TempDir() {
  std::error_code ignored;
#if defined(_WIN32)
  // Windows deletes no file marked read-only, as tests of read-only files leave them.
  for (std::filesystem::recursive_directory_iterator entry(path_, ignored), end;
       !ignored && entry != end; entry.increment(ignored)) {
    std::error_code skipped;
    if (entry->symlink_status(skipped).type() == std::filesystem::file_type::regular) {
      std::filesystem::permissions(entry->path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, skipped);
    }
  }
  ignored.clear();
#endif
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, std::string_view content) const {
  const std::filesystem::path file = path_ / name;
  writeFile(file, content);
  return file;
}

}  // namespace support

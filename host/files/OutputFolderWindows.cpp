/*
 * Finds, checks and makes an output folder by path through Win32 calls. The constructor climbs to
 * the nearest existing folder and lists the names below it in missing_; check() looks at both
 * again by path, and make() then creates the listed folders, outermost first.
 */
#include <windows.h>

#include "host/common/SystemReason.h"
#include "host/files/FileIdentity.h"
#include "host/files/OutputFolder.h"
#include "host/files/Refuse.h"

namespace {

// A bare name such as "out" has an empty parent; "." gives the climb a path it can query.
std::filesystem::path parentOf(const std::filesystem::path& folder) {
  const std::filesystem::path parent = folder.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

OutputFolder::OutputFolder(const std::filesystem::path& folder, const std::filesystem::path& named,
                           std::string cannot, bool mayMake)
    : path_(folder), named_(named), basePath_(folder) {
  for (;;) {
    const DWORD attributes = GetFileAttributesW(basePath_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // A file where a folder is needed ends the climb at once, since nothing can be made below
      // it.
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) refuse(named_, cannot, "Not a directory");
      break;
    }
    const DWORD reason = GetLastError();
    const bool top = basePath_ == "." || basePath_ == basePath_.parent_path();
    // Only the two not-found codes let the climb go on. Any other failure, such as denied access,
    // may mean that the folder exists, so it must not be listed as missing.
    if ((reason != ERROR_FILE_NOT_FOUND && reason != ERROR_PATH_NOT_FOUND) || !mayMake || top ||
        basePath_.filename() == "..") {
      refuse(named_, cannot,
             reason == ERROR_PATH_NOT_FOUND ? systemReason(ENOENT) : windowsReason(reason));
    }
    missing_.insert(missing_.begin(), basePath_.filename());
    basePath_ = parentOf(basePath_);
  }
  base_ = basePath_;
}

OutputFolder::~OutputFolder() = default;

void OutputFolder::check() const {
  const DWORD attributes = GetFileAttributesW(basePath_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    refuse(basePath_, "the folder changed during the run", "no output was put in place");
  // The outermost missing name is enough to test: none of the deeper ones can exist without it.
  if (!made_ && !missing_.empty() &&
      GetFileAttributesW((basePath_ / missing_.front()).c_str()) != INVALID_FILE_ATTRIBUTES) {
    refuse(basePath_ / missing_.front(), "made by someone else during the run",
           "no output was put in place");
  }
}

void OutputFolder::make() {
  if (made_ || missing_.empty()) return;
  std::filesystem::path path = basePath_;
  for (const std::filesystem::path& name : missing_) {
    path /= name;
    // This also fails when the folder already exists, so one that appeared after check() is
    // refused, not used. Folders made earlier in the loop stay.
    if (CreateDirectoryW(path.c_str(), nullptr) == 0)
      refuse(path, "cannot make the folder", windowsReason(GetLastError()));
  }
  made_ = true;
}

// A Windows folder is not flushed through a handle; a rename by handle finishes its work on the
// disk before it returns.
void OutputFolder::flush() const {}

std::size_t OutputFolder::removeLeftoverTemporaries() const {
  return 0;
}

#include <windows.h>

#include "host/common/PathText.h"
#include "host/common/SystemReason.h"
#include "host/files/FileIdentity.h"
#include "host/files/OutputFolder.h"
#include "host/files/Refuse.h"
#include "host/files/windows/Handle.h"

bool OutputFolder::openBase(const std::string& cannot) {
  const DWORD attributes = GetFileAttributesW(basePath_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) refuse(named_, cannot, "Not a directory");
    return true;
  }
  const DWORD reason = GetLastError();
  if (reason != ERROR_FILE_NOT_FOUND && reason != ERROR_PATH_NOT_FOUND)
    refuse(named_, cannot, windowsReason(reason));
  return false;
}

OutputFolder::~OutputFolder() = default;

void OutputFolder::check() const {
  const DWORD attributes = GetFileAttributesW(basePath_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    refuse(basePath_, "the folder changed during the run", "no output was put in place");
  if (!missing_.empty() &&
      GetFileAttributesW((basePath_ / missing_.front()).c_str()) != INVALID_FILE_ATTRIBUTES) {
    refuse(basePath_ / missing_.front(), "made by someone else during the run",
           "no output was put in place");
  }
}

void OutputFolder::makeOne(const std::filesystem::path& path) {
  if (CreateDirectoryW(path.c_str(), nullptr) == 0)
    refuse(path, "cannot make the folder", windowsReason(GetLastError()));
}

// A Windows folder is not flushed through a handle; a rename by handle finishes its work on the
// disk before it returns.
void OutputFolder::flush() const {}

// A temporary goes when its writer's handles close, however the writer ends, once it is marked
// for deletion; a writer ended between making it and marking it (under Wine, by a signal) leaves
// it. It is no one's once nobody has it open: a live writer holds it for writing, so this open,
// which shares nothing, fails; and a run holds its lock.
std::size_t OutputFolder::removeLeftoverTemporaries() const {
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(basePath_, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!isTemporaryName(pathText(entry->path().filename()))) continue;
    const HANDLE file = CreateFileW(entry->path().c_str(), GENERIC_READ | DELETE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    // A link is no temporary; one deleted through the handle that took the lock is still the file
    // it locked.
    const FileStatus status = statusOf(file);
    if (status.type == FileStatus::Type::file &&
        (status.mode & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && lockWhole(file) &&
        deleteOnClose(file, true))
      ++removed;
    CloseHandle(file);
  }
  return removed;
}

#include <windows.h>

#include <algorithm>

#include "host/common/PathText.h"
#include "host/common/SystemReason.h"
#include "host/files/Staging.h"
#include "host/files/windows/Handle.h"

std::string addToStaged(const std::filesystem::path& path, std::string_view bytes, bool create) {
  const std::lock_guard<std::mutex> staging(stagingLock());
  const Handle file{CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr,
                                create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return windowsReason(GetLastError());
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (WriteFile(file.handle, bytes.data(), chunk, &written, nullptr) == 0)
      return windowsReason(GetLastError());
    bytes.remove_prefix(written);
  }
  return {};
}

std::string finishStaged(const std::filesystem::path& path, const std::optional<FileStatus>& like) {
  const std::lock_guard<std::mutex> staging(stagingLock());
  const Handle file{CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return windowsReason(GetLastError());
  // The new file takes the target's attributes (hidden, archive...), as a Linux file takes its
  // mode. A new file takes its folder's.
  if (like) {
    const DWORD kept = like->mode & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM);
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
    if (SetFileInformationByHandle(file.handle, FileBasicInfo, &basic, sizeof basic) == 0)
      return windowsReason(GetLastError());
  }
  if (FlushFileBuffers(file.handle) == 0) return windowsReason(GetLastError());
  return {};
}

// A Windows folder is not flushed through a handle; a rename written through finishes its work
// on the disk before it returns.
std::string flushFolder(const std::filesystem::path& /*folder*/) {
  return {};
}

std::string placeStaged(const std::filesystem::path& staged, const std::filesystem::path& target,
                        bool replace) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  // Another program may open the target meanwhile without sharing its deletion (an indexer, an
  // antivirus), for a moment as a rule: the rename is tried again for up to 2 s.
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (MoveFileExW(staged.c_str(), target.c_str(), flags) != 0) return {};
    error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
    Sleep(50);
  }
  if (error == ERROR_SHARING_VIOLATION) return "another program has it open";
  // What Wine says of the same.
  if (error == ERROR_ACCESS_DENIED && replace)
    return windowsReason(error) + "; another program may have it open";
  return windowsReason(error);
}

// A live run holds its staging folder open without sharing its deletion: this open, which asks
// to delete it, fails. A dead run's is held by nobody.
std::size_t sweepStagingFolders(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!isStagingName(pathText(entry->path().filename()))) continue;
    const DWORD attributes = GetFileAttributesW(entry->path().c_str());
    // A link or a junction is no staging folder.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      continue;
    {
      const Handle free{CreateFileW(
          entry->path().c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
          nullptr)};
      if (free.handle == INVALID_HANDLE_VALUE) continue;
    }
    std::error_code failed;
    if (std::filesystem::remove_all(entry->path(), failed) > 0 && !failed) ++removed;
  }
  return removed;
}

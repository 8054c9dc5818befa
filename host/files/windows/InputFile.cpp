#include <io.h>
#include <windows.h>

#include "host/common/SystemReason.h"
#include "host/files/InputFileReading.h"
#include "host/files/windows/Handle.h"

namespace {

// The file system's own times, which count 100 ns (the C runtime's count whole seconds: an edit
// of the same size within a second would pass unseen).
FileStamp stampOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {identityOf(info), (std::uintmax_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
          static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                    info.ftLastWriteTime.dwLowDateTime)};
}

}  // namespace

// Opened once and checked through the handle, so that what is checked is what is read. A
// device (NUL, CON) or a pipe opens as itself in any folder and is told apart by its type; a
// folder opens with backup semantics, so as to be named as one.
std::optional<std::string> readInputFileIfPresent(const std::filesystem::path& path,
                                                  const InputKind& kind, FileStamp* stamp) {
  Handle file;
  file.handle = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file.handle == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    if (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND) return std::nullopt;
    cannotOpen(path, kind, windowsReason(reason));
  }
  if (const DWORD type = GetFileType(file.handle); type != FILE_TYPE_DISK) {
    refuseType(path, kind,
               type == FILE_TYPE_CHAR   ? "a device"
               : type == FILE_TYPE_PIPE ? "a pipe"
                                        : "something other than a file");
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file.handle, &info) == 0)
    cannotOpen(path, kind, windowsReason(GetLastError()));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) refuseType(path, kind, "a folder");
  checkSize(path, kind, (std::uintmax_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  if (stamp != nullptr) *stamp = stampOf(info);
  std::string data;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (ReadFile(file.handle, buffer, sizeof buffer, &got, nullptr) == 0) {
      cannotRead(path, kind, windowsReason(GetLastError()));
    }
    if (got == 0) break;
    data.append(buffer, got);
    // A file that grows while it is read is held to the same limit.
    checkSize(path, kind, data.size());
  }
  return data;
}

FileStamp stampFile(const std::filesystem::path& path) {
  const Handle file{openToLook(path)};
  BY_HANDLE_FILE_INFORMATION info{};
  if (file.handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(file.handle, &info) == 0)
    return {};
  return stampOf(info);
}

std::optional<FileIdentity> identifyOpenFile(int fd) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      GetFileInformationByHandle(handle, &info) == 0)
    return std::nullopt;
  return identityOf(info);
}

#pragma once

#include <windows.h>

#include <filesystem>
#include <mutex>

#include "host/files/FileIdentity.h"

// An open handle that closes with its owner.
struct Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// Opened for no access at all, which works on folders too and never disturbs the file.
inline HANDLE openToLook(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

inline FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// One look at what is open as `file`: a device (NUL, CON) or a pipe is no file on disk.
FileStatus statusOf(HANDLE file);

// Held while a staged file is open, and by the Ctrl-C handler while it removes the staging
// folders: a file open as the handler runs could not be removed.
std::mutex& stagingLock();

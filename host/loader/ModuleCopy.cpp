#include "host/loader/ModuleCopy.h"

#include <string>

#if defined(_WIN32)
#include <windows.h>

#include <algorithm>
#include <random>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

namespace {

// Writes the bytes to a new file of that name; false when it exists or cannot be written whole.
bool writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool whole = true;
  while (whole && !bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    whole = WriteFile(file, bytes.data(), chunk, &written, nullptr) && written > 0;
    bytes.remove_prefix(written);
  }
  CloseHandle(file);
  if (!whole) DeleteFileW(path.c_str());
  return whole;
}

}  // namespace

ModuleCopy::ModuleCopy(std::string_view bytes, const std::filesystem::path& name) {
  wchar_t temporary[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH) return;
  // A new folder each time: an existing one, planted or left, is never used.
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path folder =
        std::filesystem::path(temporary) /
        ("tallowick-module-" + std::to_string(random()) + std::to_string(random()));
    if (!CreateDirectoryW(folder.c_str(), nullptr)) continue;
    if (writeNewFile(folder / name, bytes)) {
      folder_ = folder;
      path_ = folder / name;
      return;
    }
    RemoveDirectoryW(folder.c_str());
    return;
  }
}

ModuleCopy::~ModuleCopy() {
  if (path_.empty()) return;
  DeleteFileW(path_.c_str());
  RemoveDirectoryW(folder_.c_str());
}

#else

ModuleCopy::ModuleCopy(std::string_view bytes, const std::filesystem::path& name) {
#if defined(__linux__)
  fd_ = memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd_ < 0) return;
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written <= 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // Loaded by its name in /proc, where /proc is mounted.
  const std::string path = "/proc/self/fd/" + std::to_string(fd_);
  if (access(path.c_str(), R_OK) == 0) path_ = path;
#else
  (void)bytes;
  (void)name;
#endif
}

ModuleCopy::~ModuleCopy() {
  if (fd_ >= 0) close(fd_);
}

#endif

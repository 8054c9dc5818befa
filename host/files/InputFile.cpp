#include "host/files/InputFile.h"

#include <cerrno>

#include "host/common/FileError.h"
#include "host/common/SystemReason.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const InputKind& kind,
                       const std::string& what) {
  throw HostError(kind.failureStatus, pathText(path) + ": " + what);
}

[[noreturn]] void cannotOpen(const std::filesystem::path& path, const InputKind& kind,
                             const std::string& reason) {
  throw HostError(kind.failureStatus,
                  fileError(path, "cannot open " + std::string(kind.what), reason));
}

[[noreturn]] void cannotRead(const std::filesystem::path& path, const InputKind& kind,
                             const std::string& reason) {
  throw HostError(kind.failureStatus,
                  fileError(path, "reading " + std::string(kind.what) + " failed", reason));
}

void checkSize(const std::filesystem::path& path, const InputKind& kind, std::uintmax_t size) {
  if (size <= kind.maxBytes) return;
  throw HostError(kind.failureStatus,
                  fileError(path, "cannot read " + std::string(kind.what),
                            std::to_string(size) + " bytes, more than the " +
                                std::to_string(kind.maxBytes) + " that this host reads"));
}

#if defined(_WIN32)

struct Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

[[noreturn]] void refuseType(const std::filesystem::path& path, const InputKind& kind,
                             const std::string& type) {
  fail(path, kind,
       "cannot read " + std::string(kind.what) + " from " + type + ", only from a regular file");
}

// Opened once and checked through the handle, so that what is checked is what is read. A
// device (NUL, CON) or a pipe opens as itself in any folder and is told apart by its type; a
// folder opens with backup semantics, so as to be named as one.
std::optional<std::string> readIfPresent(const std::filesystem::path& path, const InputKind& kind,
                                         bool contents) {
  Handle file;
  file.handle = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file.handle == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    if (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND) return std::nullopt;
    cannotOpen(path, kind, windowsReason(reason));
  }
  switch (GetFileType(file.handle)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_CHAR:
      refuseType(path, kind, "a device");
    case FILE_TYPE_PIPE:
      refuseType(path, kind, "a pipe");
    default:
      refuseType(path, kind, "something other than a file");
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file.handle, &info) == 0)
    cannotOpen(path, kind, windowsReason(GetLastError()));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) refuseType(path, kind, "a folder");
  checkSize(path, kind, (std::uintmax_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  if (!contents) return std::string();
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

#else

std::string typeName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something other than a file";
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Opened without waiting (a FIFO with no writer would block the open), and checked through the
// descriptor, so that what is checked is what is read.
std::optional<std::string> readIfPresent(const std::filesystem::path& path, const InputKind& kind,
                                         bool contents) {
  Descriptor file;
  file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file.fd < 0) {
    const int reason = errno;
    if (reason == ENOENT) return std::nullopt;
    // A socket cannot be opened at all; say what it is rather than the system's puzzle.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      fail(path, kind,
           "cannot read " + std::string(kind.what) + " from " + typeName(status.st_mode) +
               ", only from a regular file");
    }
    cannotOpen(path, kind, systemReason(reason));
  }
  struct stat status {};
  if (fstat(file.fd, &status) != 0) cannotOpen(path, kind, systemReason(errno));
  if (!S_ISREG(status.st_mode)) {
    fail(path, kind,
         "cannot read " + std::string(kind.what) + " from " + typeName(status.st_mode) +
             ", only from a regular file");
  }
  checkSize(path, kind, static_cast<std::uintmax_t>(status.st_size));
  if (!contents) return std::string();
  std::string data;
  data.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(file.fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      cannotRead(path, kind, systemReason(errno));
    }
    data.append(buffer, static_cast<std::size_t>(got));
    // A file that grows while it is read is held to the same limit.
    checkSize(path, kind, data.size());
  }
  return data;
}

#endif

}  // namespace

std::optional<std::string> readInputFileIfPresent(const std::filesystem::path& path,
                                                  const InputKind& kind) {
  return readIfPresent(path, kind, true);
}

std::string readInputFile(const std::filesystem::path& path, const InputKind& kind) {
  std::optional<std::string> data = readIfPresent(path, kind, true);
  if (!data) cannotOpen(path, kind, systemReason(ENOENT));
  return std::move(*data);
}

void checkInputFile(const std::filesystem::path& path, const InputKind& kind) {
  if (!readIfPresent(path, kind, false)) cannotOpen(path, kind, systemReason(ENOENT));
}

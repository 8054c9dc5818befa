#include "host/files/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "host/PathText.h"

#if !defined(_WIN32)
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
  fail(path, kind, "cannot open " + std::string(kind.what) + ": " + reason);
}

void checkSize(const std::filesystem::path& path, const InputKind& kind, std::uintmax_t size) {
  if (size <= kind.maxBytes) return;
  fail(path, kind,
       "cannot read " + std::string(kind.what) + ": " + std::to_string(size) +
           " bytes, more than the " + std::to_string(kind.maxBytes) + " that this host reads");
}

#if defined(_WIN32)

std::string typeName(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::directory:
      return "a folder";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
      return "a device";
    default:
      return "something other than a file";
  }
}

// Checks the file and returns its size; nullopt when it does not exist.
std::optional<std::uintmax_t> regularFileSize(const std::filesystem::path& path,
                                              const InputKind& kind) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (error) cannotOpen(path, kind, error.message());
  if (status.type() != std::filesystem::file_type::regular) {
    fail(path, kind,
         "cannot read " + std::string(kind.what) + " from " + typeName(status.type()) +
             ", only from a regular file");
  }
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) cannotOpen(path, kind, error.message());
  checkSize(path, kind, size);
  return size;
}

std::optional<std::string> readIfPresent(const std::filesystem::path& path, const InputKind& kind,
                                         bool contents) {
  if (!regularFileSize(path, kind)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) cannotOpen(path, kind, "the system refused");
  if (!contents) return std::string();
  std::string data;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    data.append(buffer, static_cast<std::size_t>(in.gcount()));
    checkSize(path, kind, data.size());
  }
  if (in.bad()) fail(path, kind, "reading " + std::string(kind.what) + " failed");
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
    cannotOpen(path, kind, std::strerror(reason));
  }
  struct stat status {};
  if (fstat(file.fd, &status) != 0) cannotOpen(path, kind, std::strerror(errno));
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
      fail(path, kind, "reading " + std::string(kind.what) + " failed: " + std::strerror(errno));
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
  if (!data) cannotOpen(path, kind, std::strerror(ENOENT));
  return std::move(*data);
}

void checkInputFile(const std::filesystem::path& path, const InputKind& kind) {
  if (!readIfPresent(path, kind, false)) cannotOpen(path, kind, std::strerror(ENOENT));
}

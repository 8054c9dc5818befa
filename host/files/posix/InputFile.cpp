#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/common/SystemReason.h"
#include "host/files/InputFileReading.h"
#include "host/files/posix/Descriptor.h"

namespace {

FileStamp stampOf(const struct stat& status) {
  return {FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                       static_cast<std::uint64_t>(status.st_ino)},
          static_cast<std::uintmax_t>(status.st_size),
          std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
}

std::string typeName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something other than a file";
}

}  // namespace

// Opened without waiting (a FIFO with no writer would block the open), and checked through the
// descriptor, so that what is checked is what is read.
std::optional<std::string> readInputFileIfPresent(const std::filesystem::path& path,
                                                  const InputKind& kind, FileStamp* stamp) {
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    const int reason = errno;
    if (reason == ENOENT) return std::nullopt;
    // A socket cannot be opened at all; say what it is rather than the system's puzzle.
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      refuseType(path, kind, typeName(status.st_mode));
    }
    cannotOpen(path, kind, systemReason(reason));
  }
  struct stat status {};
  if (fstat(file.get(), &status) != 0) cannotOpen(path, kind, systemReason(errno));
  if (!S_ISREG(status.st_mode)) {
    refuseType(path, kind, typeName(status.st_mode));
  }
  checkSize(path, kind, static_cast<std::uintmax_t>(status.st_size));
  if (stamp != nullptr) *stamp = stampOf(status);
  std::string data;
  data.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(file.get(), buffer, sizeof buffer);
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

FileStamp stampFile(const std::filesystem::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {};
  return stampOf(status);
}

std::optional<FileIdentity> identifyOpenFile(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return stampOf(status).identity;
}

/*
 * Identifies a file by device and inode number, whatever name it is reached by.
 */
#include <sys/stat.h>

#include "host/files/FileIdentity.h"

namespace {

FileIdentity identityOf(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identifyFile(const std::filesystem::path& path) {
  struct stat status {};
  // Follows symbolic links: a link gives its target's identity.
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return identityOf(status);
}

std::optional<FileIdentity> identifyOpenFile(int fd) {
  struct stat status {};
  // A pipe, terminal or folder gives nullopt.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return identityOf(status);
}

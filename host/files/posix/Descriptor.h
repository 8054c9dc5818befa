#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "host/files/FileIdentity.h"

// An open descriptor that closes with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// One look at what is open as `fd` (a folder, or a part of a path held with O_PATH).
FileStatus statusOf(int fd);

// What another user made in a folder such as /tmp (sticky, and writable by all), which is neither
// the folder's owner nor this one.
inline bool plantedByAnother(const FileStatus& file, const FileStatus& folder) {
  return (folder.mode & S_ISVTX) != 0 && (folder.mode & S_IWOTH) != 0 &&
         file.owner != folder.owner && file.owner != geteuid();
}

#pragma once

#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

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

// Why the entry `name` of `folder` (the folder itself when `name` is empty) can be neither
// renamed over nor removed: it is a mount point, or marked append-only or immutable; empty when
// nothing of the kind holds it.
std::string pinnedReason(int folder, const char* name);

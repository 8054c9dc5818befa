#pragma once

#include <unistd.h>

// An open descriptor that closes with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Removes `name` in the folder open as `at`, and all it holds when it is a folder, following no
// link. Safe in a signal handler: it takes no memory and no lock.
void removeTree(int at, const char* name);

#include "host/loader/ModuleCopy.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#endif

ModuleCopy::ModuleCopy(std::string_view bytes) {
#if defined(__linux__)
  fd_ = memfd_create("tallowick-module", MFD_CLOEXEC);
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
#endif
}

ModuleCopy::~ModuleCopy() {
#if defined(__linux__)
  if (fd_ >= 0) close(fd_);
#endif
}

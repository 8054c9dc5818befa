// Preloaded into the host by a test (LD_PRELOAD): the folders behave as on a file system that
// makes no anonymous files (O_TMPFILE refused, as vfat and some network file systems do), so that
// the host falls back to named temporaries, locked before they take the pattern's name.

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenAt = int (*)(int, const char*, int, ...);

int openRefusingAnonymous(const char* symbol, int folder, const char* path, int flags,
                          mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const auto real = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, symbol));
  return real(folder, path, flags, mode);
}

}  // namespace

#define TALLOWICK_OPEN_AT(symbol)                                                            \
  extern "C" __attribute__((visibility("default"))) int symbol(int folder, const char* path, \
                                                               int flags, ...) {             \
    va_list rest;                                                                            \
    va_start(rest, flags);                                                                   \
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(rest, mode_t) : 0;     \
    va_end(rest);                                                                            \
    return openRefusingAnonymous(#symbol, folder, path, flags, mode);                        \
  }

TALLOWICK_OPEN_AT(openat)
TALLOWICK_OPEN_AT(openat64)

// Preloaded into the host by a test (LD_PRELOAD): the system refuses statx, as the system-call
// filters of older container runtimes do, so that the host looks at its files the plain way.

#include <sys/stat.h>

#include <cerrno>

extern "C" __attribute__((visibility("default"))) int statx(int, const char*, int, unsigned int,
                                                            struct statx*) {
  errno = EPERM;
  return -1;
}

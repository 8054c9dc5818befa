/*
 * Gives the host one set of process and stream functions over two systems, with a Windows half and
 * a POSIX half chosen at build time. A function with nothing to do on one side has an empty body
 * there.
 */
#include "host/Platform.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <cstdio>
#include <string>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#if defined(_WIN32)

void useBinaryStandardStreams() {
  // Text mode would turn each "\n" written into "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void holdClosedStandardStreams() {}

bool standardErrorIsTerminal() {
  return _isatty(2) != 0;
}

unsigned long currentProcessId() {
  return static_cast<unsigned long>(_getpid());
}

std::filesystem::path executablePath() {
  std::wstring buffer(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return std::filesystem::path(buffer);
}

#else

void useBinaryStandardStreams() {}

void holdClosedStandardStreams() {
  // Ascending order matters: with 0 and 2 closed, the first open takes 0 and the next takes 2.
  for (int stream = 0; stream <= 2; ++stream) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // Keeps a file opened later from landing on a standard stream's number and receiving its
    // output.
    const int held = open("/dev/null", O_RDONLY | O_NOCTTY);
    // open takes the lowest free number, which is this one; anything else is given back.
    if (held >= 0 && held != stream) close(held);
  }
}

bool standardErrorIsTerminal() {
  return isatty(2) != 0;
}

unsigned long currentProcessId() {
  return static_cast<unsigned long>(getpid());
}

std::filesystem::path executablePath() {
  std::error_code error;
  // Yields an empty path on failure instead of throwing.
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

#endif

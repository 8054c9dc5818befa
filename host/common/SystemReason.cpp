/*
 * Turns errno values and Windows error codes into the reason part of a message. The Windows codes
 * that have a matching errno value go through systemReason(), and the rest are put to the system,
 * with the bare number as the last resort.
 */
#include "host/common/SystemReason.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include "host/common/PathText.h"
#endif

std::string systemReason(int errnoValue) {
  return std::strerror(errnoValue);
}

#if defined(_WIN32)

std::string windowsReason(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return systemReason(ENOENT);
    case ERROR_ACCESS_DENIED:
      return systemReason(EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return systemReason(ENOSPC);
    case ERROR_WRITE_PROTECT:
      return systemReason(EROFS);
    default:
      break;
  }
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length == 0 ? std::wstring() : std::wstring(text, length);
  // The buffer was allocated by FormatMessageW, so it is freed here, after its text has been
  // copied into wide.
  LocalFree(text);
  // System messages usually end in a full stop and a line break, which would break up a message
  // that goes on after the reason.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.'))
    wide.pop_back();
  if (wide.empty()) return "system error " + std::to_string(code);
  return pathText(std::filesystem::path(wide));
}

#endif

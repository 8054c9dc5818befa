/*
 * Builds the module's default path by asking the system where the running executable is and
 * putting the module's file name beside it.
 */
#include <filesystem>

#include "host/Commands.h"

#if defined(_WIN32)
#include <windows.h>
#endif

std::filesystem::path defaultModulePath() {
#if defined(_WIN32)
  wchar_t buffer[32768];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
  const std::filesystem::path self(std::wstring(buffer, length));
#else
  std::error_code error;
  // On failure this is empty, which leaves a bare file name relative to the working directory.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
#endif
  return self.parent_path() / TALLOWICK_MODULE_FILE;
}

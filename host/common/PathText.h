#pragma once

// Paths as the host's messages and command line carry them: UTF-8 text on every platform. On
// Windows a path is wide, and path::string() converts it to the ANSI code page, which cannot
// hold most characters (it throws on them); u8string() holds them all.

#include <filesystem>
#include <string>
#include <string_view>

inline std::string pathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// On Linux the bytes as they are; on Windows decoded as UTF-8 (std::filesystem::filesystem_error
// when they are not UTF-8).
inline std::filesystem::path pathFromText(std::string_view text) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

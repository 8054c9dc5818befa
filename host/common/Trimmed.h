#pragma once

#include <string_view>

// The text without its blanks (spaces, tabs, line ends) at either end: a line of the saved
// settings, a line of the live view's console, a request header's value.
inline std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

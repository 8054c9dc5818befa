#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/common/PathText.h"

// Input quoted in a message (a key, a setting name, a value, a line) is cut to a readable length,
// with its full size given: a 5 MB key would otherwise bury the message under itself.
inline constexpr std::size_t kMostQuotedBytes = 64;

// Control bytes (NUL, escape, a line end...) shown as \xHH: quoted input never reaches the
// terminal raw, where an escape sequence would act instead of being read.
inline std::string visibleBytes(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
  return out;
}

// A path as every message names it: its text with control bytes shown as \xHH, so that a file
// name holding a line end or an escape sequence reads as a name and never acts on the terminal.
// Paths handed on as data (to the worker, into JSON) keep their bytes: pathText().
inline std::string pathInMessage(const std::filesystem::path& path) {
  return visibleBytes(pathText(path));
}

// The text as it is when it is short; otherwise its start, cut at a character's first byte,
// then "..." and the full size: `abcdef... (5242880 bytes)`.
inline std::string excerpt(std::string_view text, std::size_t most = kMostQuotedBytes) {
  if (text.size() <= most) return visibleBytes(text);
  std::size_t cut = most - 3;
  // Back off over UTF-8 continuation bytes so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return visibleBytes(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

// The text in double quotes, cut as excerpt() does with the size outside the quotes:
// `"abc"`, `"abcdef..." (5242880 bytes)`.
inline std::string quotedInput(std::string_view text) {
  if (text.size() <= kMostQuotedBytes) return "\"" + visibleBytes(text) + "\"";
  const std::string cut = excerpt(text);
  const std::size_t size = cut.rfind(" (");
  return "\"" + cut.substr(0, size) + "\"" + cut.substr(size);
}

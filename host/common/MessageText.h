#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Input quoted in a message (a key, a setting name, a value, a line) is cut to a readable length,
// with its full size given: a 5 MB key would otherwise bury the message under itself.
inline constexpr std::size_t kMostQuotedBytes = 64;

// The text as it is when it is short; otherwise its start, cut at a character's first byte,
// then "..." and the full size: `abcdef... (5242880 bytes)`.
inline std::string excerpt(std::string_view text, std::size_t most = kMostQuotedBytes) {
  if (text.size() <= most) return std::string(text);
  std::size_t cut = most - 3;
  // Back off over UTF-8 continuation bytes so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

// The text in double quotes, cut as excerpt() does with the size outside the quotes:
// `"abc"`, `"abcdef..." (5242880 bytes)`.
inline std::string quotedInput(std::string_view text) {
  if (text.size() <= kMostQuotedBytes) return "\"" + std::string(text) + "\"";
  const std::string cut = excerpt(text);
  const std::size_t size = cut.rfind(" (");
  return "\"" + cut.substr(0, size) + "\"" + cut.substr(size);
}

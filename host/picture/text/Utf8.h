#pragma once

#include <cstddef>
#include <string_view>

// The replacement character that stands for each invalid or cut-short UTF-8 sequence.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the character that starts at `index` and moves `index` past it. An invalid sequence
// gives kReplacementCharacter and consumes its longest valid-looking start (at least one byte),
// so that the byte that broke it begins the next character. Overlong forms, surrogates and
// values past U+10FFFF are invalid.
char32_t decodeUtf8(std::string_view text, std::size_t& index);

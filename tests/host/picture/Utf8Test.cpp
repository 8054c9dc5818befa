// The text's bytes as characters: valid UTF-8 as it is, each broken sequence one replacement.

#include <gtest/gtest.h>

#include <string>

#include "host/picture/text/Utf8.h"

namespace {

// The loop has no increment of its own: decodeUtf8 moves i past what it read, and must consume at
// least one byte per call for the loop to end.
std::u32string decodeAll(std::string_view bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();)
    out += decodeUtf8(bytes, i);
  return out;
}

// A cut-off sequence that was valid so far becomes one replacement, so E2 82 before "A" gives one
// and keeps the letter. Where the second byte is already out of range for its lead, each byte is
// replaced separately: F4 allows only 80 to 8F next, so F4 90 80 80 gives four.
TEST(Utf8, DecodesValidTextAndReplacesEachBrokenSequence) {
  constexpr char32_t R = kReplacementCharacter;
  const struct {
    const char* what;
    std::string bytes;
    std::u32string expected;
  } cases[] = {
      {"ASCII and a line feed", "Ab\n~", U"Ab\n~"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE",
       U"\u00E9\u20AC\U0001F3AE"},
      {"lowest and highest", std::string("\0", 1) + "\xF4\x8F\xBF\xBF",
       std::u32string(U"\0\U0010FFFF", 2)},
      {"a stray continuation byte",
       "a\x80"
       "b",
       {U'a', R, U'b'}},
      {"a byte never used", "\xFF\xFE", {R, R}},
      {"a sequence cut short by a letter",
       "\xE2\x82"
       "A",
       {R, U'A'}},
      {"a sequence cut short by the end", "x\xF0\x9F\x8E", {U'x', R}},
      {"an overlong slash", "\xC0\xAF", {R, R}},
      {"an overlong three-byte form", "\xE0\x80\xAF", {R, R, R}},
      {"a surrogate", "\xED\xA0\x80", {R, R, R}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodeAll(c.bytes), c.expected);
  }
}

}  // namespace

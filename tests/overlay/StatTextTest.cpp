/*
 * Checks that writeStatText() gives plain decimal text over the whole 32-bit range.
 */
#include "overlay/StatText.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(StatText, PlainDecimal) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"},
      {7, "7"},
      {12, "12"},
      {100, "100"},
      {-1, "-1"},
      {-40, "-40"},
      {std::numeric_limits<std::int32_t>::max(), "2147483647"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const auto& [value, text] : cases) {
    // Starting with a longer text shows that the old content is replaced, not appended to or
    // partly kept.
    std::string out = "stale text that is longer than any number";
    writeStatText(value, out);
    EXPECT_EQ(out, text) << value;
  }
}

}  // namespace

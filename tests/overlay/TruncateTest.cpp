/*
 * Pins down the two conversions to 32-bit integers, which saturate at the limits instead of
 * overflowing.
 */
#include "overlay/Truncate.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(TruncToInt, TowardZeroInRangeSaturatingOutside) {
  // Floats just below 2^31 are 128 apart, so this is 2147483648 - 128.
  const float largestBelow2To31 = 2147483520.0f;
  const std::pair<float, std::int32_t> cases[] = {
      {0.0f, 0},
      {1.9f, 1},
      {-1.9f, -1},
      {46.3f, 46},
      {-0.5f, 0},
      {largestBelow2To31, 2147483520},
      {-2147483648.0f, kMin},
      {2147483648.0f, kMax},
      {3e9f, kMax},
      {-3e9f, kMin},
      {std::numeric_limits<float>::infinity(), kMax},
      {-std::numeric_limits<float>::infinity(), kMin},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(truncToInt(value), expected) << value;
}

TEST(SaturateToInt, ClampsTo32Bits) {
  EXPECT_EQ(saturateToInt(-5), -5);
  // The sum is made in 64 bits, since kMax + 1 would overflow a 32-bit int before the call.
  EXPECT_EQ(saturateToInt(std::int64_t{kMax} + 1), kMax);
  EXPECT_EQ(saturateToInt(std::int64_t{kMin} - 1), kMin);
  EXPECT_EQ(saturateToInt(std::int64_t{kMax} - std::int64_t{kMin}), kMax);
}

}  // namespace

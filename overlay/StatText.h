#pragma once

#include <cstdint>
#include <string>

// Writes a statistic as plain decimal text into `out`: "-" for negatives, no padding or grouping.
// Reuses out's buffer, so a frame that rewrites the same statistic allocates nothing.
inline void writeStatText(std::int32_t value, std::string& out) {
  char digits[11];
  char* start = digits + sizeof digits;
  // The magnitude as unsigned, so that -2147483648 has one.
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--start = '-';
  out.assign(start, digits + sizeof digits);
}

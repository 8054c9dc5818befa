#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Converts a float to a signed 32-bit integer by truncation toward zero, as every canvas
// coordinate is made. Out of range it saturates and NaN gives 0, where a plain cast would be
// undefined (an extreme canvas size, an unclamped setting, a wild team colour).
inline std::int32_t truncToInt(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (value < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Narrows a 64-bit intermediate to 32 bits, saturating where 32-bit arithmetic would overflow.
inline std::int32_t saturateToInt(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

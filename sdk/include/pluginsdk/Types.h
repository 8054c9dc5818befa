#pragma once

#include <cstdint>

// A canvas point or size: X then Y, in whole pixels.
struct Vector2 {
  std::int32_t X = 0;
  std::int32_t Y = 0;

  friend bool operator==(const Vector2&, const Vector2&) = default;
};

// A colour with channels nominally from 0 to 1.
struct LinearColor {
  float R = 0.0f;
  float G = 0.0f;
  float B = 0.0f;
  float A = 0.0f;
};

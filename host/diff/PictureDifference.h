#pragma once

#include <cstdint>

#include "host/picture/Image.h"

// Where two pictures of one frame differ, and pictures of that part alone.

struct PixelRegion {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const PixelRegion&, const PixelRegion&) = default;
};

// The smallest rectangle that holds every pixel in which the two pictures differ; empty when
// none does. Pictures of two sizes differ wherever one has a pixel and the other has not.
PixelRegion changedRegion(const Image& a, const Image& b);

// The region grown by `margin` pixels on every side, within a picture of that size.
PixelRegion withMargin(PixelRegion region, std::int32_t margin, std::int32_t width,
                       std::int32_t height);

// The part of the picture in the region; transparent where the region goes beyond it.
Image cropped(const Image& picture, PixelRegion region);

// The region of `b` dimmed to a third, with every pixel in which `a` differs from it in magenta:
// where a frame changed, at a glance.
Image differencePicture(const Image& a, const Image& b, PixelRegion region);

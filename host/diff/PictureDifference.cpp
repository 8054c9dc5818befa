/*
 * Finds the rectangle in which two pictures differ and cuts out or colours that part.
 * changedRegion measures it, withMargin widens it within the frame, and cropped and
 * differencePicture fill a new image of the region's size. The pictures may have two sizes: the
 * search runs over the larger width and height, and pixel and differsAt answer for places that a
 * picture lacks.
 */
#include "host/diff/PictureDifference.h"

#include <algorithm>
#include <cstring>

namespace {

// Tests only the far edges, so x and y must not be negative.
bool inside(const Image& picture, std::int32_t x, std::int32_t y) {
  return x < picture.width && y < picture.height;
}

// A pixel of the picture; transparent black where it has none.
const std::uint8_t* pixel(const Image& picture, std::int32_t x, std::int32_t y) {
  static constexpr std::uint8_t kNone[4] = {0, 0, 0, 0};
  return inside(picture, x, y) ? picture.at(x, y) : kNone;
}

bool differsAt(const Image& a, const Image& b, std::int32_t x, std::int32_t y) {
  if (!inside(a, x, y) || !inside(b, x, y)) return true;
  return std::memcmp(a.at(x, y), b.at(x, y), 4) != 0;
}

}  // namespace

PixelRegion changedRegion(const Image& a, const Image& b) {
  const std::int32_t width = std::max(a.width, b.width);
  const std::int32_t height = std::max(a.height, b.height);
  // The bounds start past the opposite edges, so the first differing pixel sets all four; right
  // still at -1 means none was found.
  std::int32_t left = width;
  std::int32_t right = -1;
  std::int32_t top = height;
  std::int32_t bottom = -1;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      if (!differsAt(a, b, x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

PixelRegion withMargin(PixelRegion region, std::int32_t margin, std::int32_t width,
                       std::int32_t height) {
  // A region at x 10 and 5 wide, with a margin of 24 in a width of 100, runs from 0 to 39: the
  // left side is cut off at the edge.
  const std::int32_t left = std::max(0, region.x - margin);
  const std::int32_t top = std::max(0, region.y - margin);
  const std::int32_t right = std::min(width, region.x + region.width + margin);
  const std::int32_t bottom = std::min(height, region.y + region.height + margin);
  return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

Image cropped(const Image& picture, PixelRegion region) {
  Image part;
  part.resize(region.width, region.height);
  for (std::int32_t y = 0; y < region.height; ++y) {
    for (std::int32_t x = 0; x < region.width; ++x)
      std::memcpy(part.at(x, y), pixel(picture, region.x + x, region.y + y), 4);
  }
  return part;
}

Image differencePicture(const Image& a, const Image& b, PixelRegion region) {
  Image difference;
  difference.resize(region.width, region.height);
  for (std::int32_t y = 0; y < region.height; ++y) {
    for (std::int32_t x = 0; x < region.width; ++x) {
      std::uint8_t* out = difference.at(x, y);
      const std::int32_t px = region.x + x;
      const std::int32_t py = region.y + y;
      if (differsAt(a, b, px, py)) {
        const std::uint8_t magenta[4] = {255, 0, 255, 255};
        std::memcpy(out, magenta, 4);
        continue;
      }
      // Reached only where both pictures hold the same pixel, so either would serve; a channel of
      // 255 dims to 85.
      const std::uint8_t* in = pixel(b, px, py);
      for (int channel = 0; channel < 3; ++channel)
        out[channel] = static_cast<std::uint8_t>(in[channel] / 3);
      out[3] = 255;
    }
  }
  return difference;
}

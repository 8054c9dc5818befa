#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A picture of a frame: 8-bit RGBA, rows top to bottom, no padding between rows.
struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;

  // Resizes, keeping the buffer's capacity so that frames of one size reuse it; a picture under
  // half the buffer gives the rest back, so that one huge frame does not hold its memory.
  void resize(std::int32_t newWidth, std::int32_t newHeight) {
    width = newWidth;
    height = newHeight;
    const std::size_t bytes =
        static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight) * 4;
    if (bytes < pixels.capacity() / 2) std::vector<std::uint8_t>().swap(pixels);
    pixels.resize(bytes);
  }
  std::uint8_t* at(std::int32_t x, std::int32_t y) {
    return pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) *
                               4;
  }
  const std::uint8_t* at(std::int32_t x, std::int32_t y) const {
    return const_cast<Image*>(this)->at(x, y);
  }
};

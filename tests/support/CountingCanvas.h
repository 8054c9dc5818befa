#pragma once

#include <cstdint>
#include <string>

#include "pluginsdk/sim/Canvas.h"

namespace support {

// A canvas that only counts the calls made on it: it allocates nothing, so that a frame's own
// allocations can be counted.
class CountingCanvas final : public pluginsdk::sim::Canvas {
 public:
  explicit CountingCanvas(Vector2 size) : size_(size) {}

  Vector2 GetSize() override {
    ++calls;
    return size_;
  }
  void SetColor(unsigned char, unsigned char, unsigned char, unsigned char) override { ++calls; }
  void SetPosition(Vector2) override { ++calls; }
  void DrawRect(Vector2, Vector2) override { ++calls; }
  void DrawString(const std::string&, float, float, bool, bool) override { ++calls; }

  std::uint64_t calls = 0;

 private:
  Vector2 size_;
};

}  // namespace support

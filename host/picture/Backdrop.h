#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "host/picture/Image.h"

// What lies behind the overlay in a frame's picture: a plain dark gradient, or the user's own
// picture scaled to the canvas. Made once per canvas size and copied into each frame.
class Backdrop {
 public:
  Backdrop() = default;
  explicit Backdrop(Image picture) : picture_(std::move(picture)) {}

  // Sets `image` to the backdrop at this size (both at least 1).
  void paint(Image& image, std::int32_t width, std::int32_t height);

 private:
  void makeGradient();
  void scalePicture();

  std::optional<Image> picture_;
  Image ready_;  // the backdrop at the last size asked for
};

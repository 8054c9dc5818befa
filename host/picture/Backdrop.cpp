#include "host/picture/Backdrop.h"

#include <algorithm>

#include "host/picture/Resample.h"

void Backdrop::paint(Image& image, std::int32_t width, std::int32_t height) {
  if (ready_.width != width || ready_.height != height) {
    ready_.resize(width, height);
    if (picture_) {
      scalePicture();
    } else {
      makeGradient();
    }
  }
  image.resize(width, height);
  std::copy(ready_.pixels.begin(), ready_.pixels.end(), image.pixels.begin());
}

void Backdrop::makeGradient() {
  // Slate blue at the top to near black at the bottom, lighter toward the left: dark enough for
  // the light banner and the team colours to stand out.
  const double spanY = std::max(1, ready_.height - 1);
  const double spanX = std::max(1, ready_.width - 1);
  for (std::int32_t y = 0; y < ready_.height; ++y) {
    const double down = y / spanY;
    for (std::int32_t x = 0; x < ready_.width; ++x) {
      const double light = (1.0 - down) * (1.0 - 0.35 * (x / spanX));
      std::uint8_t* pixel = ready_.at(x, y);
      pixel[0] = static_cast<std::uint8_t>(10 + 30 * light);
      pixel[1] = static_cast<std::uint8_t>(12 + 36 * light);
      pixel[2] = static_cast<std::uint8_t>(18 + 52 * light);
      pixel[3] = 255;
    }
  }
}

void Backdrop::scalePicture() {
  // The whole picture fills the canvas exactly, stretched to the canvas's proportions.
  resampleInto(ready_, 0, 0, ready_.width, ready_.height, *picture_);
}

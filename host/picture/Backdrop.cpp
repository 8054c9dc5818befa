#include "host/picture/Backdrop.h"

#include <algorithm>
#include <cmath>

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
  // Bilinear, sampling at pixel centres, so that the picture fills the canvas exactly.
  const Image& source = *picture_;
  const double stepX = static_cast<double>(source.width) / ready_.width;
  const double stepY = static_cast<double>(source.height) / ready_.height;
  const auto axis = [](double position, std::int32_t limit, std::int32_t& low, std::int32_t& high,
                       double& part) {
    position = std::clamp(position, 0.0, static_cast<double>(limit - 1));
    low = static_cast<std::int32_t>(std::floor(position));
    high = std::min(low + 1, limit - 1);
    part = position - low;
  };
  for (std::int32_t y = 0; y < ready_.height; ++y) {
    std::int32_t y0 = 0, y1 = 0;
    double fy = 0.0;
    axis((y + 0.5) * stepY - 0.5, source.height, y0, y1, fy);
    for (std::int32_t x = 0; x < ready_.width; ++x) {
      std::int32_t x0 = 0, x1 = 0;
      double fx = 0.0;
      axis((x + 0.5) * stepX - 0.5, source.width, x0, x1, fx);
      std::uint8_t* pixel = ready_.at(x, y);
      for (int channel = 0; channel < 3; ++channel) {
        const double top = source.at(x0, y0)[channel] * (1 - fx) + source.at(x1, y0)[channel] * fx;
        const double bottom =
            source.at(x0, y1)[channel] * (1 - fx) + source.at(x1, y1)[channel] * fx;
        pixel[channel] = static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
      }
      pixel[3] = 255;
    }
  }
}

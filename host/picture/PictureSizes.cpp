/*
 * Checks every frame's canvas against the picture limits before anything is painted, and converts
 * between frame numbers and picture file names in both directions.
 */
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "host/common/HostError.h"
#include "host/picture/FramePictures.h"

void checkPictureSizes(const Scenario& scenario, const std::string& sourceName) {
  Vector2 canvas = scenario.initial.canvas;
  for (std::size_t i = 0; i < scenario.frames.size(); ++i) {
    // A frame without its own canvas keeps the last one set, so the size carries forward from
    // frame to frame.
    if (scenario.frames[i].canvas) canvas = *scenario.frames[i].canvas;
    // At 16384 wide, 2441 rows fit (39,993,344 pixels) and 2442 do not (40,009,728).
    if (pictureSizeFits(canvas.X, canvas.Y)) continue;
    throw HostError(HostError::kBadInput,
                    sourceName + ": frame " + std::to_string(i + 1) + " (frames[" +
                        std::to_string(i) + "]): a canvas of " + std::to_string(canvas.X) + " x " +
                        std::to_string(canvas.Y) + " cannot be pictured; each side must be 1 to " +
                        std::to_string(kMaxPictureSide) + " pixels and the whole at most " +
                        std::to_string(kMaxPicturePixels) + " pixels");
  }
}

std::string pictureFileName(std::size_t number, std::size_t frameCount) {
  // As wide as the run's last number, so that names sort in frame order; at least four digits.
  const int width = std::max(4, static_cast<int>(std::to_string(frameCount).size()));
  char name[48];
  std::snprintf(name, sizeof name, "frame-%0*zu.png", width, number);
  return name;
}

std::optional<std::size_t> pictureNumber(std::string_view name) {
  if (!name.starts_with("frame-") || !name.ends_with(".png")) return std::nullopt;
  // Drops the 6 characters of the prefix and the 4 of the suffix; "frame-.png" leaves nothing and
  // is refused below.
  const std::string_view digits = name.substr(6, name.size() - 10);
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first non-digit, so "12a" is caught by end, and a number too large for
  // size_t by error.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      digits.front() == '+')
    return std::nullopt;
  return number;
}

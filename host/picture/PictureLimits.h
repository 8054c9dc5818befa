#pragma once

#include <cstdint>

// A frame's canvas is pictured only when each side is 1 to kMaxPictureSide pixels and the whole
// at most kMaxPicturePixels (a little over 8K UHD): larger pictures would take more memory than
// a preview is worth, and a canvas of no pixels has no picture. The trace has no such limit.
// A background picture is held to the same limits: it is decoded whole before it is scaled.
inline constexpr std::int32_t kMaxPictureSide = 16384;
inline constexpr std::int64_t kMaxPicturePixels = 40'000'000;

// Whether a picture of this size may be made: each side 1 to kMaxPictureSide, the whole at most
// kMaxPicturePixels.
constexpr bool pictureSizeFits(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

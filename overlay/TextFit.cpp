#include "overlay/TextFit.h"

namespace {

// Canvas pixels that one character takes at text scales 1 to 4. Scale 3 is 25, not 24.
constexpr std::uint64_t kCharWidth1 = 8;
constexpr std::uint64_t kCharWidth2 = 16;
constexpr std::uint64_t kCharWidth3 = 25;
constexpr std::uint64_t kCharWidth4 = 32;

// How many bytes before the first one that overflows a long name is broken.
constexpr std::uint64_t kBreakBackoff = 3;

TextLayout withName(TextLayout layout, std::int32_t scale, std::int32_t offsetX,
                    std::int32_t offsetY) {
  layout.nameScale = scale;
  layout.nameOffsetX = offsetX;
  layout.nameOffsetY = offsetY;
  return layout;
}

}  // namespace

TextLayout fitText(float sx, std::int32_t bannerWidth, std::string& name) {
  TextLayout layout;
  const std::uint64_t length = name.size();
  // A negative width reads as a huge unsigned one, so every name fits it.
  const auto width = static_cast<std::uint64_t>(static_cast<std::int64_t>(bannerWidth));
  const auto fits = [width](std::uint64_t pixels) { return pixels <= width; };

  if (sx >= 1.0f) {
    // At or above the reference width: the name as large as it fits, never broken.
    if (fits(length * kCharWidth4)) return withName(layout, 4, 0, 0);
    if (fits(length * kCharWidth3)) return withName(layout, 3, 0, 9);
    if (fits(length * kCharWidth2)) return withName(layout, 2, 3, 15);
    return withName(layout, 1, 3, 22);
  }

  // Below the reference width everything is smaller.
  layout.valueScale = 1;
  layout.valueCharWidth = static_cast<std::int32_t>(kCharWidth1);
  layout.watchingOffsetY = 5;
  layout.valueOffsetY = 15;
  if (fits(length * kCharWidth3)) return withName(layout, 3, 0, -3);
  if (fits(length * kCharWidth2)) return withName(layout, 2, 3, 9);
  if (fits(length * kCharWidth1 + kCharWidth1)) return withName(layout, 1, 4, 20);

  // Too long even at scale 1 (and the width is not negative here). The first byte that no
  // longer fits at 8 pixels is width / 8; break a few bytes before it, once, when that leaves a
  // first part. The second line is not measured.
  const std::uint64_t firstOverflow = width / kCharWidth1;
  if (firstOverflow < length && firstOverflow > kBreakBackoff) {
    name.insert(firstOverflow - kBreakBackoff, "-\n");
    return withName(layout, 1, 4, 8);
  }
  return withName(layout, 1, 4, 20);
}

// Where two pictures of a frame differ, the margin around it, and the pictures of that part.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "host/diff/PictureDifference.h"

namespace {

using Pixel = std::array<std::uint8_t, 4>;

Image filled(std::int32_t width, std::int32_t height, Pixel colour) {
  Image image;
  image.resize(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x)
      std::copy(colour.begin(), colour.end(), image.at(x, y));
  }
  return image;
}

// Copies the four bytes out of the image, so that a whole pixel is compared in one expectation and
// printed when it fails.
Pixel at(const Image& image, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

void paint(Image& image, std::int32_t x, std::int32_t y, Pixel colour) {
  std::copy(colour.begin(), colour.end(), image.at(x, y));
}

// The three colour channels differ, so swapped channels would show, and each divides by three, so
// the dimmed pixel is exactly {30, 20, 10} with no rounding to allow for.
constexpr Pixel kGrey{90, 60, 30, 255};
constexpr Pixel kRed{255, 0, 0, 255};

TEST(PictureDifference, TheRegionHoldsEveryChangedPixelAndNoMore) {
  const Image old = filled(10, 8, kGrey);
  const struct {
    const char* name;
    std::vector<std::array<std::int32_t, 2>> changed;
    PixelRegion region;
  } cases[] = {
      {"nothing changed", {}, {}},
      {"one pixel", {{3, 4}}, {3, 4, 1, 1}},
      {"two corners", {{9, 0}, {0, 7}}, {0, 0, 10, 8}},
      {"a column", {{5, 1}, {5, 2}, {5, 6}}, {5, 1, 1, 6}},
  };
  // Each case paints its own copy of `old`. The column case changes rows 1, 2 and 6, and its
  // region spans rows 1 to 6, a height of 6, with the unchanged rows between them included.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image changed = old;
    for (const auto& [x, y] : c.changed)
      paint(changed, x, y, kRed);
    // Compared both ways round, because the region must not depend on which picture is the old
    // one.
    EXPECT_EQ(changedRegion(old, changed), c.region);
    EXPECT_EQ(changedRegion(changed, old), c.region);
  }
  // A picture of another size differs wherever only one has pixels.
  EXPECT_EQ(changedRegion(old, filled(12, 8, kGrey)), (PixelRegion{10, 0, 2, 8}));
}

TEST(PictureDifference, TheMarginStaysWithinTheFrame) {
  // Columns and rows 5 to 6 grow by 3 on each side to 2 to 9, which is 8 pixels.
  EXPECT_EQ(withMargin({5, 5, 2, 2}, 3, 20, 20), (PixelRegion{2, 2, 8, 8}));
  // Here the frame cuts the margin: the left edge 1 - 3 stops at 0 and the right edge is 3 + 3 =
  // 6, while the top is 18 - 3 = 15 and the bottom 20 + 3 stops at 20, leaving a height of 5.
  EXPECT_EQ(withMargin({1, 18, 2, 2}, 3, 20, 20), (PixelRegion{0, 15, 6, 5}));
}

// The difference picture: changed pixels in magenta, the rest of NEW dimmed to a third; the
// crops are the pixels of the region.
TEST(PictureDifference, PicturesOfTheRegion) {
  const Image old = filled(6, 4, kGrey);
  Image changed = old;
  paint(changed, 2, 1, kRed);
  paint(changed, 3, 2, kRed);
  // The region starts at (1, 1), so the pixels painted at (2, 1) and (3, 2) are found at (1, 0)
  // and (2, 1) in the pictures made from it.
  const PixelRegion region{1, 1, 4, 3};

  const Image difference = differencePicture(old, changed, region);
  // The sizes are asserted rather than expected, since the pixel reads below would be out of
  // bounds in a smaller picture.
  ASSERT_EQ(difference.width, 4);
  ASSERT_EQ(difference.height, 3);
  EXPECT_EQ(at(difference, 1, 0), (Pixel{255, 0, 255, 255}));
  EXPECT_EQ(at(difference, 2, 1), (Pixel{255, 0, 255, 255}));
  EXPECT_EQ(at(difference, 0, 0), (Pixel{30, 20, 10, 255}));
  EXPECT_EQ(at(difference, 3, 2), (Pixel{30, 20, 10, 255}));

  const Image part = cropped(changed, region);
  ASSERT_EQ(part.width, 4);
  ASSERT_EQ(part.height, 3);
  EXPECT_EQ(at(part, 1, 0), kRed);
  EXPECT_EQ(at(part, 2, 1), kRed);
  EXPECT_EQ(at(part, 0, 0), kGrey);
  EXPECT_EQ(at(part, 3, 2), kGrey);
}

}  // namespace

// Shrinking and enlarging pictures: the resampler, and the backdrop and the sheet's thumbnails
// that use it. A thin line shrunk away must fade to grey, not vanish or stay whole.

#include <gtest/gtest.h>

#include "host/picture/Backdrop.h"
#include "host/picture/ContactSheet.h"
#include "host/picture/PictureSupport.h"
#include "host/picture/PngFile.h"
#include "host/picture/Resample.h"
#include "host/picture/text/MonoFont.h"

namespace {

using pictures::pixel;
using pictures::Rgba;

constexpr Rgba kBlack = {0, 0, 0, 255};
constexpr Rgba kWhite = {255, 255, 255, 255};

// An opaque picture of `width` x `height`, black but for white columns every `period` pixels
// from `first`.
Image whiteColumns(std::int32_t width, std::int32_t height, std::int32_t first,
                   std::int32_t period) {
  Image image;
  image.resize(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const Rgba& color = x >= first && (x - first) % period == 0 ? kWhite : kBlack;
      std::copy(color.begin(), color.end(), image.at(x, y));
    }
  }
  return image;
}

// Expects every pixel of the region to be grey of this level (within 1) and opaque.
void expectGrey(const Image& image, std::int32_t left, std::int32_t top, std::int32_t width,
                std::int32_t height, int level) {
  for (std::int32_t y = top; y < top + height; ++y) {
    for (std::int32_t x = left; x < left + width; ++x) {
      const Rgba got = pixel(image, x, y);
      for (std::size_t c = 0; c < 3; ++c)
        ASSERT_NEAR(got[c], level, 1) << "at " << x << ", " << y << " channel " << c;
      ASSERT_EQ(got[3], 255) << "at " << x << ", " << y;
    }
  }
}

TEST(Resample, ShrinkingGivesEachPixelTheMeanOfWhatItCovers) {
  // A 4 x 4 picture with one white column shrunk to one pixel: a quarter of white, wherever the
  // column lies.
  for (std::int32_t column = 0; column < 4; ++column) {
    SCOPED_TRACE(column);
    Image target;
    target.resize(1, 1);
    resampleInto(target, 0, 0, 1, 1, whiteColumns(4, 4, column, 4));
    expectGrey(target, 0, 0, 1, 1, 64);
  }
  // Shrunk across and stretched down: each axis filtered on its own.
  Image target;
  target.resize(1, 3);
  resampleInto(target, 0, 0, 1, 3, whiteColumns(4, 1, 2, 4));
  expectGrey(target, 0, 0, 1, 3, 64);
}

TEST(Resample, EnlargingBlendsNeighboursInProportionToDistance) {
  // Black then white, two pixels to eight: flat at the ends, a straight ramp between the two
  // pixels' centres.
  Image source;
  source.resize(2, 1);
  std::copy(kBlack.begin(), kBlack.end(), source.at(0, 0));
  std::copy(kWhite.begin(), kWhite.end(), source.at(1, 0));
  Image target;
  target.resize(8, 1);
  resampleInto(target, 0, 0, 8, 1, source);
  const int expected[8] = {0, 0, 32, 96, 159, 223, 255, 255};
  for (std::int32_t x = 0; x < 8; ++x)
    expectGrey(target, x, 0, 1, 1, expected[x]);
}

TEST(Resample, OnlyTheGivenRectangleOfTheTargetChanges) {
  const Rgba marker = {1, 2, 3, 4};
  Image target;
  target.resize(4, 3);
  for (std::size_t i = 0; i < target.pixels.size(); ++i)
    target.pixels[i] = marker[i % 4];
  resampleInto(target, 1, 1, 2, 1, whiteColumns(8, 8, 0, 2));
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 4; ++x) {
      if (y == 1 && (x == 1 || x == 2)) {
        expectGrey(target, x, y, 1, 1, 128);
      } else {
        EXPECT_EQ(pixel(target, x, y), marker) << "at " << x << ", " << y;
      }
    }
  }
}

TEST(Resample, ABackgroundShrunkToTheCanvasKeepsItsThinLinesAsGrey) {
  Backdrop backdrop(whiteColumns(4, 4, 0, 4));
  Image image;
  backdrop.paint(image, 1, 1);
  expectGrey(image, 0, 0, 1, 1, 64);
}

TEST(Resample, AThumbnailOnTheSheetKeepsTheFramesThinLinesAsGrey) {
  // A 1920 x 1080 frame shrinks by four to fill its 480 x 270 cell, the first cell of the sheet.
  const std::unique_ptr<MonoFont> font = MonoFont::builtIn();
  ContactSheet sheet("sheet.png", 1);
  sheet.add(1, whiteColumns(1920, 1080, 3, 4), {1920, 1080}, true, *font);
  const Image picture = decodePng(sheet.png(), "sheet.png");
  expectGrey(picture, 12, 12, ContactSheet::kThumbnailWidth, ContactSheet::kThumbnailHeight, 64);
}

}  // namespace

#include "overlay/TextFit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Banner widths that the box has at the default position on canvases of these widths.
struct Canvas {
  std::int32_t width;
  std::int32_t bannerWidth;
  float sx() const { return static_cast<float>(width) / 1920.0f; }
};
constexpr Canvas k1920{1920, 345};
constexpr Canvas k3840{3840, 690};
constexpr Canvas k1280{1280, 230};
constexpr Canvas k1600{1600, 287};
constexpr Canvas k200{200, 36};
constexpr Canvas k170{170, 30};

constexpr TextLayout kWideValues{};  // values at scale 3, 25 pixels a character, no offsets

TextLayout narrowValues() {
  TextLayout layout;
  layout.valueScale = 1;
  layout.valueCharWidth = 8;
  layout.watchingOffsetY = 5;
  layout.valueOffsetY = 15;
  return layout;
}

struct FitCase {
  Canvas canvas;
  std::size_t nameLength;
  std::int32_t scale, offsetX, offsetY;
  std::size_t breakAfter;  // 0: the name stays whole
};

TextLayout expectedLayout(const FitCase& c) {
  TextLayout layout = c.canvas.width >= 1920 ? kWideValues : narrowValues();
  layout.nameScale = c.scale;
  layout.nameOffsetX = c.offsetX;
  layout.nameOffsetY = c.offsetY;
  return layout;
}

std::string nameOf(std::size_t length) {
  std::string name;
  for (std::size_t i = 0; i < length; ++i)
    name += static_cast<char>('a' + i % 26);
  return name;
}

TEST(FitText, TiersAndBreaks) {
  const FitCase cases[] = {
      // Wide: as large as fits; never broken, however long.
      {k1920, 0, 4, 0, 0, 0},
      {k1920, 10, 4, 0, 0, 0},
      {k1920, 11, 3, 0, 9, 0},
      {k1920, 13, 3, 0, 9, 0},
      {k1920, 14, 2, 3, 15, 0},
      {k1920, 21, 2, 3, 15, 0},
      {k1920, 22, 1, 3, 22, 0},
      {k1920, 400, 1, 3, 22, 0},
      {k3840, 21, 4, 0, 0, 0},
      {k3840, 22, 3, 0, 9, 0},
      // Narrow: smaller, and a name too long at scale 1 is broken once.
      {k1280, 0, 3, 0, -3, 0},
      {k1280, 9, 3, 0, -3, 0},
      {k1280, 10, 2, 3, 9, 0},
      {k1280, 14, 2, 3, 9, 0},
      {k1280, 15, 1, 4, 20, 0},
      {k1280, 27, 1, 4, 20, 0},
      {k1280, 28, 1, 4, 20, 0},  // fails L*8+8 but every byte fits
      {k1280, 29, 1, 4, 8, 25},
      {k1280, 60, 1, 4, 8, 25},
      {k1600, 35, 1, 4, 20, 0},
      {k1600, 36, 1, 4, 8, 32},
      {k200, 4, 1, 4, 20, 0},
      {k200, 5, 1, 4, 8, 1},
      {k170, 3, 1, 4, 20, 0},
      {k170, 40, 1, 4, 20, 0},  // too narrow to leave a first part: not broken
  };
  for (const FitCase& c : cases) {
    const std::string original = nameOf(c.nameLength);
    std::string name = original;
    const TextLayout layout = fitText(c.canvas.sx(), c.canvas.bannerWidth, name);
    SCOPED_TRACE(::testing::Message()
                 << "canvas " << c.canvas.width << ", name of " << c.nameLength << " bytes");
    EXPECT_EQ(layout, expectedLayout(c));
    const std::string expectedName = c.breakAfter == 0 ? original
                                                       : original.substr(0, c.breakAfter) + "-\n" +
                                                             original.substr(c.breakAfter);
    EXPECT_EQ(name, expectedName);
  }
}

TEST(FitText, ReferenceWidthIsTheRegimeBoundary) {
  std::string name = "Kestrel";
  EXPECT_EQ(fitText(1920.0f / 1920.0f, 345, name).valueScale, 3);
  EXPECT_EQ(fitText(1919.0f / 1920.0f, 345, name).valueScale, 1);
}

TEST(FitText, EqualityKeepsTheLargerText) {
  struct Case {
    float sx;
    std::int32_t bannerWidth;
    std::size_t length;
    std::int32_t scale;
  };
  for (const Case c :
       {Case{1.0f, 10 * 32, 10, 4}, Case{1.0f, 10 * 25, 10, 3}, Case{1.0f, 10 * 16, 10, 2},
        Case{0.5f, 10 * 25, 10, 3}, Case{0.5f, 10 * 16, 10, 2}}) {
    std::string name = nameOf(c.length);
    EXPECT_EQ(fitText(c.sx, c.bannerWidth, name).nameScale, c.scale) << c.bannerWidth;
  }
  // The last narrow tier: exactly L*8+8 keeps the name whole at offset 20.
  std::string name = nameOf(10);
  const TextLayout layout = fitText(0.5f, 88, name);
  EXPECT_EQ(layout.nameOffsetY, 20);
  EXPECT_EQ(name, nameOf(10));
}

TEST(FitText, LengthCountsBytesNotCharacters) {
  // Ten two-byte characters are twenty bytes: scale 2 on the reference canvas, not 4.
  std::string name;
  for (int i = 0; i < 10; ++i)
    name += "\xc3\xa9";
  EXPECT_EQ(fitText(1.0f, 345, name).nameScale, 2);
}

TEST(FitText, NegativeBannerWidthFitsEverything) {
  // A negative width reads unsigned: huge, so the first tier holds.
  std::string name = nameOf(100);
  EXPECT_EQ(fitText(0.5f, -4, name).nameScale, 3);
  EXPECT_EQ(fitText(2.0f, -4, name).nameScale, 4);
  EXPECT_EQ(name, nameOf(100));
}

TEST(FitText, HugeBannerBreaksWithoutOverflow) {
  // A banner near the 32-bit limit on a narrow scale: the first byte that overflows is
  // width / 8, with no signed overflow on the way.
  std::string name(268435460, 'x');
  const TextLayout layout = fitText(0.5f, 2147483647, name);
  EXPECT_EQ(layout.nameOffsetY, 8);
  EXPECT_EQ(name.size(), 268435462u);
  EXPECT_EQ(name.substr(268435451, 3), "x-\n");
}

}  // namespace

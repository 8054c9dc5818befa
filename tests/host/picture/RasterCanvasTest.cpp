// The raster canvas on its own: rectangles, blending, text, clipping.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "host/picture/PictureSupport.h"
#include "host/picture/RasterCanvas.h"

namespace {

using pictures::pixel;
using pictures::Rgba;

// The three colour channels differ from one another and from the colours the tests draw, so a
// swapped or half-written channel shows in an exact comparison.
constexpr Rgba kBackdrop = {10, 20, 30, 255};
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Sets all four bytes of each pixel, so the picture doesn't depend on what resize leaves in them.
Image filled(std::int32_t width, std::int32_t height, Rgba color) {
  Image image;
  image.resize(width, height);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    for (std::size_t c = 0; c < 4; ++c)
      image.pixels[i + c] = color[c];
  }
  return image;
}

// The font is made once for the suite and shared, including the scale last set on it; every
// picture starts from a fresh backdrop, so two can be compared byte by byte.
class RasterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { font_ = MonoFont::builtIn(); }
  static void TearDownTestSuite() { font_.reset(); }

  // The picture of one text on an otherwise untouched canvas.
  static Image text(const std::string& value, float scale, bool shadow = false,
                    Vector2 at = {10, 10}, Rgba color = {255, 255, 255, 255}) {
    Image image = filled(160, 120, kBackdrop);
    RasterCanvas canvas(image, {160, 120}, *font_);
    canvas.SetColor(color[0], color[1], color[2], color[3]);
    canvas.SetPosition(at);
    canvas.DrawString(value, scale, scale, shadow, false);
    return image;
  }

  // The leftmost column where two pictures differ, or -1.
  static std::int32_t firstDifferentColumn(const Image& a, const Image& b) {
    // Columns are the outer loop, so the first hit is the leftmost one. Both pictures must have
    // the same size, since b is read at a's coordinates.
    for (std::int32_t x = 0; x < a.width; ++x) {
      for (std::int32_t y = 0; y < a.height; ++y) {
        if (pixel(a, x, y) != pixel(b, x, y)) return x;
      }
    }
    return -1;
  }

  // Rows that hold any pixel other than the backdrop: first and one past the last.
  static std::pair<std::int32_t, std::int32_t> inkRows(const Image& image) {
    std::int32_t first = -1;
    std::int32_t last = -1;
    for (std::int32_t y = 0; y < image.height; ++y) {
      for (std::int32_t x = 0; x < image.width; ++x) {
        if (pixel(image, x, y) != kBackdrop) {
          if (first < 0) first = y;
          // Overwritten on each inked row, so it ends at the lowest one; the break leaves only the
          // current row.
          last = y;
          break;
        }
      }
    }
    // A picture without ink gives {-1, 0}; otherwise second minus first is the height of the ink.
    return {first, last + 1};
  }

  static std::unique_ptr<MonoFont> font_;
};

std::unique_ptr<MonoFont> RasterTest::font_;

// With all four edges 0 no pixel counts as inside, which is how a case says that nothing changes.
struct RectCase {
  const char* what;
  Vector2 start;
  Vector2 end;
  // The pixels expected to change: left, top, right, bottom, right and bottom excluded.
  std::int32_t left, top, right, bottom;
};

// Each axis is ordered on its own: corners (6, 3) and (2, 5) fill columns 2 to 5 of rows 3 and 4.
// In the case of the whole integer range, end minus start doesn't fit in 32 bits, so clipping has
// to come before any such width is used.
TEST_F(RasterTest, RectFillsFromStartUpToButNotIncludingEndCornerClippedToTheCanvas) {
  const RectCase cases[] = {
      {"start before end", {2, 3}, {6, 5}, 2, 3, 6, 5},
      {"corners swapped", {6, 5}, {2, 3}, 2, 3, 6, 5},
      {"corners crossed", {6, 3}, {2, 5}, 2, 3, 6, 5},
      {"no width", {4, 3}, {4, 9}, 0, 0, 0, 0},
      {"no height", {1, 7}, {9, 7}, 0, 0, 0, 0},
      {"over the top-left edge", {-10, -10}, {3, 2}, 0, 0, 3, 2},
      {"over the bottom-right edge", {37, 27}, {1000, 1000}, 37, 27, 40, 30},
      {"the whole integer range", {kMin, kMin}, {kMax, kMax}, 0, 0, 40, 30},
      {"wholly left and above", {-50, -50}, {0, 0}, 0, 0, 0, 0},
      {"wholly right and below", {40, 30}, {kMax, kMax}, 0, 0, 0, 0},
  };
  const Rgba red = {200, 0, 0, 255};
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = filled(40, 30, kBackdrop);
    RasterCanvas canvas(image, {40, 30}, *font_);
    canvas.SetColor(red[0], red[1], red[2], red[3]);
    canvas.DrawRect(c.start, c.end);
    for (std::int32_t y = 0; y < 30; ++y) {
      for (std::int32_t x = 0; x < 40; ++x) {
        const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        // The assertion ends the test at the first wrong pixel instead of reporting up to 1200 of
        // them.
        ASSERT_EQ(pixel(image, x, y), inside ? red : kBackdrop) << "at " << x << ", " << y;
      }
    }
  }
}

// The sheet's ground is laid before any frame brings the run's font.
TEST_F(RasterTest, ACanvasWithoutAFontFillsRectanglesAndDrawsNoText) {
  Image image = filled(40, 30, kBackdrop);
  RasterCanvas canvas(image, {40, 30});
  canvas.SetColor(200, 0, 0, 255);
  canvas.SetPosition({2, 2});
  canvas.DrawString("H", 2.0f, 2.0f, true, false);
  // Checked before the rectangle is drawn, which covers the whole canvas and would hide any stray
  // text or shadow.
  EXPECT_TRUE(image.pixels == filled(40, 30, kBackdrop).pixels);
  canvas.DrawRect({0, 0}, {40, 30});
  EXPECT_TRUE(image.pixels == filled(40, 30, {200, 0, 0, 255}).pixels);
}

TEST_F(RasterTest, ColorBlendsByItsAlphaAndHoldsUntilTheNext) {
  // Each channel is (colour * alpha + ground * (255 - alpha)) / 255. At alpha 128 red is 200 * 128
  // / 255, about 100, and blue is 250 * 127 / 255, about 125. The ground stays opaque throughout.
  struct Case {
    unsigned char alpha;
    Rgba expected;  // 200, 100, 0 over 0, 50, 250
  } const cases[] = {
      {0, {0, 50, 250, 255}},
      {255, {200, 100, 0, 255}},
      {128, {100, 75, 125, 255}},
      {64, {50, 63, 187, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.alpha));
    Image image = filled(4, 4, {0, 50, 250, 255});
    RasterCanvas canvas(image, {4, 4}, *font_);
    canvas.SetColor(200, 100, 0, c.alpha);
    canvas.DrawRect({0, 0}, {2, 4});
    canvas.SetPosition({3, 3});  // a position leaves the colour as it was
    // The two rectangles meet at column 2 without overlapping; a shared column would be blended
    // twice and miss the expected value.
    canvas.DrawRect({2, 0}, {4, 4});
    for (std::int32_t x = 0; x < 4; ++x) {
      const Rgba got = pixel(image, x, 1);
      for (std::size_t channel = 0; channel < 4; ++channel) {
        EXPECT_NEAR(got[channel], c.expected[channel], 1) << "x " << x << " channel " << channel;
      }
    }
  }
}

// "H" and "HH" first differ where the second letter's ink begins. Subtracting the column where the
// first letter's ink begins cancels the blank margin left of the glyph, leaving the pure advance.
// Scale 3 gives 25, not 24, so the advance is not simply 8 times the scale.
TEST_F(RasterTest, CharactersAdvanceAsThePlugInsWidthModelExpects) {
  const struct {
    float scale;
    std::int32_t advance;
  } cases[] = {{1.0f, 8}, {2.0f, 16}, {3.0f, 25}, {4.0f, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    const Image one = text("H", c.scale);
    const Image two = text("HH", c.scale);
    const Image none = text("", c.scale);
    const std::int32_t first = firstDifferentColumn(none, one);
    const std::int32_t second = firstDifferentColumn(one, two);
    // A -1 here means that "H" drew nothing, and the difference below would measure no advance.
    ASSERT_GE(first, 0);
    EXPECT_EQ(second - first, c.advance);
  }
}

TEST_F(RasterTest, TextGrowsTallerWithTheVerticalScaleAndIsAntialiased) {
  const auto [top2, bottom2] = inkRows(text("H", 2.0f));
  const auto [top4, bottom4] = inkRows(text("H", 4.0f));
  // With capitals about 7 rows a scale unit tall this is 28 / 14. The tolerance takes one row of
  // rounding: 28 / 13 is still only 2.15.
  const double ratio = static_cast<double>(bottom4 - top4) / (bottom2 - top2);
  EXPECT_NEAR(ratio, 2.0, 0.2);

  // Edges of a round letter take values between the backdrop and the text colour.
  const Image round = text("O", 3.0f);
  int between = 0;
  for (std::int32_t y = 0; y < round.height; ++y) {
    for (std::int32_t x = 0; x < round.width; ++x) {
      const Rgba p = pixel(round, x, y);
      // Without antialiasing every pixel would be exactly one of the two colours and the count
      // would stay 0.
      if (p != kBackdrop && p != Rgba{255, 255, 255, 255}) ++between;
    }
  }
  EXPECT_GT(between, 10);
}

TEST_F(RasterTest, LinesTenPixelsAScaleUnitApartStandClearWithTheirShadows) {
  // The box's rows stand 10 pixels a scale unit apart, as lines of one text do; a glyph taller
  // than its line would run into the next row.
  for (const float scale : {1.0f, 2.0f, 3.0f, 4.0f}) {
    SCOPED_TRACE(scale);
    // At scale 4 the eight characters need 8 * 32 = 256 columns and are cut off at 160, which
    // doesn't matter because only rows are examined.
    const Image lines = text("SCORE 09\nGOALS 86", scale, true, {0, 5});
    std::size_t runs = 0;
    bool inRun = false;
    for (std::int32_t y = 0; y < lines.height; ++y) {
      bool inked = false;
      for (std::int32_t x = 0; x < lines.width && !inked; ++x)
        inked = pixel(lines, x, y) != kBackdrop;
      // Counts blocks of consecutive inked rows. Two lines that touch, shadow included, merge into
      // one run; a blank row between them gives two.
      if (inked && !inRun) ++runs;
      inRun = inked;
    }
    EXPECT_EQ(runs, 2u);
    // The first line's ink starts in its own line, and capitals are about 7 pixels a scale unit
    // tall, not shrunk to nothing.
    EXPECT_GE(inkRows(lines).first, 5);
    const auto [capTop, capBottom] = inkRows(text("H", scale, false, {0, 10}));
    EXPECT_NEAR(capBottom - capTop, 7.0f * scale, 1.0f);
  }
}

TEST_F(RasterTest, LineFeedStartsANewLineBelowAtTheSameLeftEdge) {
  const Image twoLines = text("HE\nLH", 2.0f);
  // lineHeight takes no scale, so the scale has to be set on the shared font before it is asked.
  ASSERT_TRUE(font_->setScale(2.0f, 2.0f));
  const std::int32_t lineHeight = font_->lineHeight();
  Image expected = filled(160, 120, kBackdrop);
  RasterCanvas canvas(expected, {160, 120}, *font_);
  canvas.SetColor(255, 255, 255, 255);
  canvas.SetPosition({10, 10});
  canvas.DrawString("HE", 2.0f, 2.0f, false, false);
  canvas.SetPosition({10, 10 + lineHeight});
  canvas.DrawString("LH", 2.0f, 2.0f, false, false);
  // Both pictures rely on the font's line height, so a value that is too small could still make
  // them equal; this check sets a floor of its own.
  EXPECT_GT(lineHeight, 2 * 8);
  EXPECT_TRUE(twoLines.pixels == expected.pixels);
}

TEST_F(RasterTest, DropShadowIsTheTextInBlackOffsetByTheScaleDrawnFirst) {
  for (const float scale : {1.0f, 2.0f, 3.0f}) {
    SCOPED_TRACE(scale);
    const Image shadowed = text("Ag", scale, true, {10, 10}, {225, 225, 225, 255});
    Image expected = filled(160, 120, kBackdrop);
    RasterCanvas canvas(expected, {160, 120}, *font_);
    canvas.SetColor(0, 0, 0, 255);
    const auto offset = static_cast<std::int32_t>(scale);
    // At scale 2 the shadow lies at 12, 12 and the text at 10, 10. The shadow comes first so that
    // the text covers it where they overlap; the other order would give different pixels.
    canvas.SetPosition({10 + offset, 10 + offset});
    canvas.DrawString("Ag", scale, scale, false, false);
    canvas.SetColor(225, 225, 225, 255);
    canvas.SetPosition({10, 10});
    canvas.DrawString("Ag", scale, scale, false, false);
    EXPECT_TRUE(shadowed.pixels == expected.pixels);
  }
}

TEST_F(RasterTest, InvalidUtf8DrawsTheReplacementGlyph) {
  const Image replacement = text("\xEF\xBF\xBD", 2.0f);
  // Shows that the replacement glyph leaves ink, so the equalities below can't hold merely because
  // both pictures are blank.
  EXPECT_FALSE(replacement.pixels == text("", 2.0f).pixels);
  EXPECT_TRUE(text("\xFF", 2.0f).pixels == replacement.pixels);
  // C3 opens a two-byte character whose second byte never comes.
  EXPECT_TRUE(text("\xC3", 2.0f).pixels == replacement.pixels);
  // A valid two-byte character is its own glyph, not the replacement.
  EXPECT_FALSE(text("\xC3\xA9", 2.0f).pixels == replacement.pixels);
  EXPECT_FALSE(text("\xC3\xA9", 2.0f).pixels == text("e", 2.0f).pixels);
}

TEST_F(RasterTest, TextIsClippedAtEveryEdgeAndOddScalesDrawNothing) {
  const Image empty = text("", 2.0f);
  // Each position leaves part of the text visible: at -20, 100 the first W ends left of the canvas
  // and the second crosses its edge.
  for (const Vector2 at : {Vector2{-7, -9}, Vector2{150, 110}, Vector2{-20, 100}}) {
    SCOPED_TRACE(std::to_string(at.X) + ", " + std::to_string(at.Y));
    EXPECT_FALSE(text("WW\nWW", 2.0f, true, at).pixels == empty.pixels);
  }
  // At kMax even the shadow's offset of 2 leaves the 32-bit range, so positions must not be added
  // up in that type.
  for (const Vector2 at : {Vector2{kMin, kMin}, Vector2{kMax, kMax}, Vector2{kMax, kMin}}) {
    EXPECT_TRUE(text("WW\nWW", 2.0f, true, at).pixels == empty.pixels);
  }
  // NaN fails every ordered comparison, so a test for scale <= 0 alone would let it through; 1e9
  // is finite and positive and needs an upper limit.
  for (const float scale : {0.0f, -2.0f, std::nanf(""), INFINITY, 1e9f}) {
    SCOPED_TRACE(scale);
    EXPECT_TRUE(text("W", scale, true).pixels == empty.pixels);
  }
  // The shadow is on, so its black must fade with the text's alpha as well.
  EXPECT_TRUE(text("W", 2.0f, true, {10, 10}, {255, 255, 255, 0}).pixels == empty.pixels);
}

}  // namespace

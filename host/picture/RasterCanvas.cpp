/*
 * Turns the plugin's draw calls into blended pixels of an image. SetColor and SetPosition only
 * store state, which later DrawRect and DrawString calls use. Rectangles go straight to blend;
 * text passes through drawText, which places each character, and drawGlyph, which weighs the
 * colour by the glyph's coverage. Both paths clip to the image before touching a pixel, so blend
 * itself checks no bounds.
 */
#include "host/picture/RasterCanvas.h"

#include <algorithm>
#include <cmath>

#include "host/picture/text/Utf8.h"

namespace {

// Source-over blending of one pixel; `alpha` already includes any glyph coverage.
void blend(std::uint8_t* pixel, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
           unsigned alpha) {
  if (alpha == 0) return;
  if (alpha == 255) {
    pixel[0] = red;
    pixel[1] = green;
    pixel[2] = blue;
    pixel[3] = 255;
    return;
  }
  const unsigned keep = 255 - alpha;
  const auto mix = [&](unsigned source, unsigned target) {
    // Adding 127 rounds to the nearest value: 200 at alpha 128 over 100 gives (25600 + 12700 +
    // 127) / 255 = 150.
    return static_cast<std::uint8_t>((source * alpha + target * keep + 127) / 255);
  };
  pixel[0] = mix(red, pixel[0]);
  pixel[1] = mix(green, pixel[1]);
  pixel[2] = mix(blue, pixel[2]);
  // Over an opaque pixel this gives alpha + keep = 255, so an opaque backdrop stays opaque.
  pixel[3] = static_cast<std::uint8_t>(alpha + (pixel[3] * keep + 127) / 255);
}

std::int64_t clampTo(std::int64_t value, std::int64_t low, std::int64_t high) {
  return std::min(std::max(value, low), high);
}

}  // namespace

void RasterCanvas::SetColor(unsigned char red, unsigned char green, unsigned char blue,
                            unsigned char alpha) {
  color_ = {red, green, blue, alpha};
}

void RasterCanvas::DrawRect(Vector2 start, Vector2 end) {
  if (color_.alpha == 0) return;
  // Sorting the corners accepts them in either order; clamping to width and height, not one less,
  // keeps the right and bottom edges exclusive.
  const std::int64_t left = clampTo(std::min(start.X, end.X), 0, image_.width);
  const std::int64_t right = clampTo(std::max(start.X, end.X), 0, image_.width);
  const std::int64_t top = clampTo(std::min(start.Y, end.Y), 0, image_.height);
  const std::int64_t bottom = clampTo(std::max(start.Y, end.Y), 0, image_.height);
  for (std::int64_t y = top; y < bottom; ++y) {
    std::uint8_t* pixel = image_.at(static_cast<std::int32_t>(left), static_cast<std::int32_t>(y));
    for (std::int64_t x = left; x < right; ++x, pixel += 4) {
      blend(pixel, color_.red, color_.green, color_.blue, color_.alpha);
    }
  }
}

void RasterCanvas::DrawString(const std::string& text, float xScale, float yScale, bool dropShadow,
                              bool /*wrapText*/) {
  // The scale must be set before drawText, which reads the font's metrics at that scale; a scale
  // the font refuses draws nothing.
  if (font_ == nullptr || color_.alpha == 0 || text.empty() || !font_->setScale(xScale, yScale))
    return;
  const std::int64_t left = position_.X;
  const std::int64_t top = position_.Y;
  if (dropShadow) {
    drawText(text, left + std::lround(xScale), top + std::lround(yScale),
             Color{0, 0, 0, color_.alpha});
  }
  drawText(text, left, top, color_);
}

void RasterCanvas::drawText(const std::string& text, std::int64_t left, std::int64_t top,
                            Color color) {
  const double advance = font_->advance();
  const std::int64_t ascender = font_->ascender();
  const std::int64_t lineHeight = font_->lineHeight();
  std::int64_t lineTop = top;
  std::int64_t column = 0;
  // The loop has no step of its own: decodeUtf8 moves index past each character it reads.
  for (std::size_t index = 0; index < text.size();) {
    const char32_t character = decodeUtf8(text, index);
    if (character == U'\n') {
      lineTop += lineHeight;
      column = 0;
      continue;
    }
    // Whole-pixel pen positions from the line's start, so that rounding does not accumulate.
    const auto penX = left + std::llround(static_cast<double>(column) * advance);
    // The pen sits on the baseline, one ascender below the line's top.
    drawGlyph(font_->glyph(character), penX, lineTop + ascender, color);
    ++column;
  }
}

void RasterCanvas::drawGlyph(const Glyph& glyph, std::int64_t penX, std::int64_t baseline,
                             Color color) {
  const std::int64_t glyphLeft = penX + glyph.left;
  const std::int64_t glyphTop = baseline - glyph.top;
  const std::int64_t fromX = clampTo(glyphLeft, 0, image_.width);
  const std::int64_t toX = clampTo(glyphLeft + glyph.width, 0, image_.width);
  const std::int64_t fromY = clampTo(glyphTop, 0, image_.height);
  const std::int64_t toY = clampTo(glyphTop + glyph.height, 0, image_.height);
  for (std::int64_t y = fromY; y < toY; ++y) {
    // Skips the rows and columns clipped away: a glyph starting at x = -3 begins with its fourth
    // column.
    const std::uint8_t* coverage =
        glyph.coverage.data() + (y - glyphTop) * glyph.width + (fromX - glyphLeft);
    std::uint8_t* pixel = image_.at(static_cast<std::int32_t>(fromX), static_cast<std::int32_t>(y));
    for (std::int64_t x = fromX; x < toX; ++x, pixel += 4, ++coverage) {
      // Coverage scales the colour's alpha: 128 of each gives (16384 + 127) / 255 = 64.
      blend(pixel, color.red, color.green, color.blue, (*coverage * color.alpha + 127u) / 255u);
    }
  }
}

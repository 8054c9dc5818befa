#pragma once

#include <cstdint>
#include <string>

#include "host/picture/Image.h"
#include "host/picture/text/MonoFont.h"
#include "pluginsdk/sim/Canvas.h"

// A canvas that paints into an RGBA image, blending each colour by its alpha over what is
// already there. Everything is clipped to the image.
//
// DrawRect fills the pixels from the start corner up to, but not including, the end corner: a
// rectangle from (x1, y1) to (x2, y2) covers x1 <= x < x2 and y1 <= y < y2, as a tile of size
// (x2 - x1, y2 - y1) would. Corners in the other order are swapped, so equal coordinates on
// either axis draw nothing.
//
// DrawString puts the top-left of its first line at the last position; a line feed starts a new
// line below at the same left edge. The drop shadow is the same text in black at the colour's
// alpha, offset right and down by the scale, drawn before it. Text is not wrapped. A canvas made
// without a font draws shapes alone: its text is not drawn.
class RasterCanvas : public pluginsdk::sim::Canvas {
 public:
  // `size` is what GetSize answers: the frame's canvas size.
  RasterCanvas(Image& image, Vector2 size, MonoFont& font)
      : image_(image), size_(size), font_(&font) {}
  RasterCanvas(Image& image, Vector2 size) : image_(image), size_(size) {}

  Vector2 GetSize() override { return size_; }
  void SetColor(unsigned char red, unsigned char green, unsigned char blue,
                unsigned char alpha) override;
  void SetPosition(Vector2 position) override { position_ = position; }
  void DrawRect(Vector2 start, Vector2 end) override;
  void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow,
                  bool wrapText) override;

 private:
  struct Color {
    std::uint8_t red = 255;
    std::uint8_t green = 255;
    std::uint8_t blue = 255;
    std::uint8_t alpha = 255;
  };

  void drawText(const std::string& text, std::int64_t left, std::int64_t top, Color color);
  void drawGlyph(const Glyph& glyph, std::int64_t penX, std::int64_t baseline, Color color);

  Image& image_;
  Vector2 size_;
  MonoFont* font_ = nullptr;
  Color color_;
  Vector2 position_;
};

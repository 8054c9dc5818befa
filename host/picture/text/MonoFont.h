#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// One rendered character: an 8-bit coverage map placed relative to the pen on the baseline.
struct Glyph {
  std::int32_t left = 0;  // from the pen to the map's left edge
  std::int32_t top = 0;   // from the baseline up to the map's top edge
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> coverage;  // width * height, rows top to bottom
};

// A monospaced TrueType font, sized by the canvas's text scale, with every glyph rendered once
// per size and kept. The font's bytes are trusted past their table directory: the host checks
// that the directory and every table it lists lie within the file, and the rasteriser takes the
// outlines in them on trust.
class MonoFont {
 public:
  // Text scales outside (0, kMaxScale] are not drawn: their glyphs would be absurdly large.
  static constexpr float kMaxScale = 256.0f;

  // `bytes` are a TrueType font file's; `name` names it in messages. Throws HostError
  // (kBadInput) naming it when it is no usable font.
  MonoFont(std::string bytes, std::string name);
  // DejaVu Sans Mono, built into the host.
  static std::unique_ptr<MonoFont> builtIn();
  ~MonoFont();
  MonoFont(const MonoFont&) = delete;
  MonoFont& operator=(const MonoFont&) = delete;

  // How far the pen moves per character at a text scale: 8, 16, 25 and 32 pixels at scales 1
  // to 4, as the plug-in's width model expects, straight lines between and 8 per unit beyond.
  static float advanceForScale(float scale);

  // The height model, in pixels per unit of vertical scale, that the box's rows were laid out
  // for: a line of text is 10 tall (rows of labels at scale 2 and values at scale 3 stand 30
  // apart), its baseline 9 below the line's top and its capitals 7 tall, so that capitals and
  // digits with their drop shadow stay inside their own line.
  static constexpr float kLinePerScale = 10.0f;
  static constexpr float kBaselinePerScale = 9.0f;
  static constexpr float kCapitalPerScale = 7.0f;

  // Selects the size for text at these scales; false when the scales cannot be drawn.
  bool setScale(float xScale, float yScale);
  // At the selected size: the line's top to its baseline, and from one line's top to the next.
  std::int32_t ascender() const { return current_->ascender; }
  std::int32_t lineHeight() const { return current_->lineHeight; }
  float advance() const { return current_->advance; }
  // The character's glyph at the selected size; a character that the font lacks shows as the
  // replacement character.
  const Glyph& glyph(char32_t character);

 private:
  struct Size {
    float pixelsPerUnitX = 0.0f;  // font units to pixels
    float pixelsPerUnitY = 0.0f;
    std::int32_t ascender = 0;
    std::int32_t lineHeight = 0;
    std::int32_t capitalRows = 0;  // the rows from the baseline up that capitals fill
    float advance = 0.0f;
    std::unordered_map<char32_t, Glyph> glyphs;
  };
  struct Face;  // the rasteriser's view of the font

  int glyphIndex(char32_t character) const;

  std::string bytes_;  // the face points into them
  std::unique_ptr<Face> face_;
  float unitsPerAdvance_ = 1.0f;  // the letter M's advance, in font units
  float unitsPerCapital_ = 1.0f;  // the letter H's height, in font units
  std::map<std::pair<float, float>, Size> sizes_;
  Size* current_ = nullptr;
};

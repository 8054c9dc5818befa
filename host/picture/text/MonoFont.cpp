#include "host/picture/text/MonoFont.h"

#include <stb_truetype.h>

#include <array>
#include <cmath>
#include <cstring>

#include "host/common/HostError.h"
#include "host/picture/text/EmbeddedFont.h"
#include "host/picture/text/Utf8.h"

struct MonoFont::Face {
  stbtt_fontinfo info{};
};

namespace {

// Coverage below this, outside the capitals' rows, is an unhinted overshoot's fringe.
constexpr std::uint8_t kFaintCoverage = 64;

std::uint32_t bigEndian(const std::string& bytes, std::size_t at, int length) {
  std::uint32_t value = 0;
  for (int i = 0; i < length; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// The offset of the file's first font, or a reason why it has none: the table directory and
// every table it lists must lie within the file, which the rasteriser takes on trust.
std::size_t firstFontOffset(const std::string& bytes, std::string& problem) {
  // The longest header read before the directory: a collection's, up to its first font's offset.
  if (bytes.size() < 16) {
    problem = "too short for a TrueType font";
    return 0;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const int found = stbtt_GetFontOffsetForIndex(data, 0);
  if (found < 0) {
    problem = "not a TrueType font";
    return 0;
  }
  const auto offset = static_cast<std::size_t>(found);
  if (offset > bytes.size() || bytes.size() - offset < 12) {
    problem = "cut short: its table directory lies past its end";
    return 0;
  }
  const std::size_t tables = bigEndian(bytes, offset + 4, 2);
  if ((bytes.size() - offset - 12) / 16 < tables) {
    problem = "cut short: its table directory lies past its end";
    return 0;
  }
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t entry = offset + 12 + 16 * i;
    const std::uint64_t start = bigEndian(bytes, entry + 8, 4);
    const std::uint64_t length = bigEndian(bytes, entry + 12, 4);
    if (start + length > bytes.size()) {
      problem = "cut short: a table lies past its end";
      return 0;
    }
  }
  return offset;
}

}  // namespace

MonoFont::MonoFont(std::string bytes, std::string name)
    : bytes_(std::move(bytes)), face_(std::make_unique<Face>()) {
  const auto fail = [&](const std::string& what) {
    throw HostError(HostError::kBadInput, name + ": " + what);
  };
  std::string problem;
  const std::size_t offset = firstFontOffset(bytes_, problem);
  if (!problem.empty()) fail("cannot use it as a font: " + problem);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes_.data());
  if (stbtt_InitFont(&face_->info, data, static_cast<int>(offset)) == 0) {
    fail("cannot use it as a font: it lacks a table that every TrueType font has");
  }
  // The text's size is set by its advance: the scale that makes 'M' advance one pixel.
  const int m = stbtt_FindGlyphIndex(&face_->info, 'M');
  int advance = 0;
  int bearing = 0;
  if (m != 0) stbtt_GetGlyphHMetrics(&face_->info, m, &advance, &bearing);
  if (advance <= 0) fail("the font has no usable letter M to measure its width by");
  unitsPerAdvance_ = static_cast<float>(advance);
  // Its height is set by its capitals: the scale that makes 'H' one pixel tall. A font without
  // an H is taken to have capitals of the usual 0.7 em.
  unitsPerCapital_ = 0.7f / stbtt_ScaleForMappingEmToPixels(&face_->info, 1.0f);
  const int h = stbtt_FindGlyphIndex(&face_->info, 'H');
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (h != 0 && stbtt_GetGlyphBox(&face_->info, h, &x0, &y0, &x1, &y1) != 0 && y1 > y0) {
    unitsPerCapital_ = static_cast<float>(y1 - y0);
  }
}

std::unique_ptr<MonoFont> MonoFont::builtIn() {
  return std::make_unique<MonoFont>(std::string(embeddedFont()), "the built-in font");
}

MonoFont::~MonoFont() = default;

float MonoFont::advanceForScale(float scale) {
  static constexpr std::array<float, 5> kAdvance = {0.0f, 8.0f, 16.0f, 25.0f, 32.0f};
  if (!(scale > 0.0f)) return 0.0f;
  if (scale >= 4.0f) return 8.0f * scale;
  const auto whole = static_cast<std::size_t>(scale);
  const float part = scale - static_cast<float>(whole);
  return kAdvance[whole] + (kAdvance[whole + 1] - kAdvance[whole]) * part;
}

bool MonoFont::setScale(float xScale, float yScale) {
  const auto drawable = [](float scale) { return scale > 0.0f && scale <= kMaxScale; };
  if (!drawable(xScale) || !drawable(yScale)) return false;
  auto [entry, added] = sizes_.try_emplace({xScale, yScale});
  current_ = &entry->second;
  if (added) {
    current_->advance = advanceForScale(xScale);
    current_->pixelsPerUnitX = current_->advance / unitsPerAdvance_;
    current_->pixelsPerUnitY = kCapitalPerScale * yScale / unitsPerCapital_;
    current_->ascender = static_cast<std::int32_t>(std::lround(kBaselinePerScale * yScale));
    current_->lineHeight = static_cast<std::int32_t>(std::lround(kLinePerScale * yScale));
    current_->capitalRows = static_cast<std::int32_t>(std::ceil(kCapitalPerScale * yScale));
  }
  return true;
}

int MonoFont::glyphIndex(char32_t character) const {
  const auto find = [&](char32_t c) {
    return stbtt_FindGlyphIndex(&face_->info, static_cast<int>(c));
  };
  if (const int index = find(character)) return index;
  if (const int index = find(kReplacementCharacter)) return index;
  return find('?');
}

const Glyph& MonoFont::glyph(char32_t character) {
  auto [entry, added] = current_->glyphs.try_emplace(character);
  Glyph& glyph = entry->second;
  if (!added) return glyph;
  const int index = glyphIndex(character);
  const float scaleX = current_->pixelsPerUnitX;
  const float scaleY = current_->pixelsPerUnitY;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(&face_->info, index, scaleX, scaleY, &x0, &y0, &x1, &y1);
  // A glyph with no outline (a space) stays empty: the pen still advances past it.
  if (x1 <= x0 || y1 <= y0) return glyph;
  glyph.left = x0;
  glyph.top = -y0;
  glyph.width = x1 - x0;
  glyph.height = y1 - y0;
  glyph.coverage.assign(static_cast<std::size_t>(glyph.width) * glyph.height, 0);
  stbtt_MakeGlyphBitmap(&face_->info, glyph.coverage.data(), glyph.width, glyph.height, glyph.width,
                        scaleX, scaleY, index);
  // The rasteriser does not hint: a round letter's overshoot above the capitals and below the
  // baseline leaves a faint fringe of pixels, which at the smallest scales would run into the
  // shadow of the line above or the text of the line below. The fringe is dropped; full strokes
  // there (descenders, accents) stay.
  for (std::int32_t row = 0; row < glyph.height; ++row) {
    const std::int32_t above = glyph.top - row;  // the row's top edge, above the baseline
    if (above >= 1 && above <= current_->capitalRows) continue;
    std::uint8_t* line = glyph.coverage.data() + static_cast<std::size_t>(row) * glyph.width;
    for (std::int32_t x = 0; x < glyph.width; ++x) {
      if (line[x] < kFaintCoverage) line[x] = 0;
    }
  }
  return glyph;
}

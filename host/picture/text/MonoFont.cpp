#include "host/picture/text/MonoFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

#include "host/common/HostError.h"
#include "host/picture/text/Utf8.h"

namespace {

// FreeType's own words for its errors, from its error list: Debian's FreeType is built without
// FT_Error_String's table, which then names no error at all.
struct FreeTypeErrorText {
  int code;
  const char* text;
};
#undef FTERRORS_H_
#define FT_ERRORDEF(error, value, text) {value, text},
#define FT_ERROR_START_LIST constexpr FreeTypeErrorText kFreeTypeErrors[] = {
#define FT_ERROR_END_LIST \
  { 0, nullptr }          \
  }                       \
  ;
#include FT_ERRORS_H

std::string describeError(FT_Error error) {
  for (const FreeTypeErrorText& known : kFreeTypeErrors) {
    if (known.text != nullptr && known.code == error) return known.text;
  }
  return "FreeType error " + std::to_string(error);
}

}  // namespace

MonoFont::MonoFont(const std::filesystem::path& file) : file_(file) {
  const auto fail = [&](const std::string& what) {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
    throw HostError(HostError::kBadInput, file.string() + ": " + what);
  };
  if (FT_Error error = FT_Init_FreeType(&library_)) {
    library_ = nullptr;
    fail("FreeType could not start: " + describeError(error));
  }
  if (FT_Error error = FT_New_Face(library_, file.string().c_str(), 0, &face_)) {
    face_ = nullptr;
    // FreeType says only that it cannot open the file; say why, where the cause is plain.
    std::error_code status;
    if (!std::filesystem::exists(file, status)) fail("no such font file");
    if (std::filesystem::is_directory(file, status)) fail("a folder, not a font file");
    fail("cannot use it as a font: " + describeError(error));
  }
  if (!FT_IS_SCALABLE(face_)) fail("not a scalable font");
  // The text's size is set by its advance: the em size that makes 'M' advance one pixel.
  FT_Fixed advance = 0;
  const FT_UInt m = FT_Get_Char_Index(face_, 'M');
  if (m == 0 || FT_Get_Advance(face_, m, FT_LOAD_NO_SCALE, &advance) != 0 || advance <= 0) {
    fail("the font has no usable letter M to measure its width by");
  }
  emPerAdvance_ = static_cast<float>(face_->units_per_EM) / static_cast<float>(advance);
  // Its height is set by its capitals: the em size that makes 'H' one pixel tall. A font without
  // an H is taken to have capitals of the usual 0.7 em.
  emPerCapital_ = 1.0f / 0.7f;
  const FT_UInt h = FT_Get_Char_Index(face_, 'H');
  if (h != 0 && FT_Load_Glyph(face_, h, FT_LOAD_NO_SCALE) == 0 &&
      face_->glyph->metrics.height > 0) {
    emPerCapital_ =
        static_cast<float>(face_->units_per_EM) / static_cast<float>(face_->glyph->metrics.height);
  }
}

MonoFont::~MonoFont() {
  FT_Done_Face(face_);
  FT_Done_FreeType(library_);
}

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
  const long width = std::lround(advanceForScale(xScale) * emPerAdvance_ * 64.0f);
  const long height = std::lround(kCapitalPerScale * yScale * emPerCapital_ * 64.0f);
  if (width <= 0 || height <= 0) return false;
  auto [entry, added] = sizes_.try_emplace({width, height});
  current_ = &entry->second;
  if (added) {
    current_->width26_6 = width;
    current_->height26_6 = height;
    current_->advance = advanceForScale(xScale);
    current_->ascender = static_cast<std::int32_t>(std::lround(kBaselinePerScale * yScale));
    current_->lineHeight = static_cast<std::int32_t>(std::lround(kLinePerScale * yScale));
  }
  return true;
}

void MonoFont::applySize(const Size& size) {
  if (applied_ == &size) return;
  if (FT_Error error = FT_Set_Char_Size(face_, size.width26_6, size.height26_6, 72, 72)) {
    throw HostError(HostError::kBadInput,
                    file_.string() + ": cannot size the font: " + describeError(error));
  }
  applied_ = &size;
}

unsigned MonoFont::glyphIndex(char32_t character) const {
  if (const FT_UInt index = FT_Get_Char_Index(face_, character)) return index;
  if (const FT_UInt index = FT_Get_Char_Index(face_, kReplacementCharacter)) return index;
  return FT_Get_Char_Index(face_, '?');
}

const Glyph& MonoFont::glyph(char32_t character) {
  auto [entry, added] = current_->glyphs.try_emplace(character);
  Glyph& glyph = entry->second;
  if (!added) return glyph;
  applySize(*current_);
  // A glyph that cannot be rendered stays empty: the pen still advances past it.
  if (FT_Load_Glyph(face_, glyphIndex(character), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
    return glyph;
  }
  const FT_GlyphSlot slot = face_->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < 0) return glyph;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = static_cast<std::int32_t>(bitmap.width);
  glyph.height = static_cast<std::int32_t>(bitmap.rows);
  glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
  for (std::int32_t row = 0; row < glyph.height; ++row) {
    std::memcpy(glyph.coverage.data() + static_cast<std::size_t>(row) * glyph.width,
                bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch,
                static_cast<std::size_t>(glyph.width));
  }
  return glyph;
}

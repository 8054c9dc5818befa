#include "host/picture/text/Utf8.h"

char32_t decodeUtf8(std::string_view text, std::size_t& index) {
  const auto lead = static_cast<unsigned char>(text[index++]);
  if (lead < 0x80) return lead;
  int continuation = 0;
  char32_t value = 0;
  // The range of the first continuation byte rules out overlong forms, surrogates and values
  // past U+10FFFF; later continuation bytes are always 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacementCharacter;
  }
  for (int i = 0; i < continuation; ++i) {
    if (index >= text.size()) return kReplacementCharacter;
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < low || byte > high) return kReplacementCharacter;
    value = (value << 6) | (byte & 0x3F);
    ++index;
    low = 0x80;
    high = 0xBF;
  }
  return value;
}

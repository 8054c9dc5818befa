#pragma once

#include <cstdint>

#include "pluginsdk/CanvasWrapper.h"

// The box's fixed colours, as the canvas takes them: 8-bit channels passed as chars.

inline char channel(std::int32_t value) {
  return static_cast<char>(value);
}

inline void setBlack(CanvasWrapper& canvas) {
  canvas.SetColor(0, 0, 0, channel(255));
}

inline void setLightGrey(CanvasWrapper& canvas) {
  canvas.SetColor(channel(225), channel(225), channel(225), channel(255));
}

#pragma once

#include <string>

#include "pluginsdk/Types.h"

namespace pluginsdk::sim {

// What a host supplies behind a CanvasWrapper: a recorder, a rasteriser, or both.
class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual Vector2 GetSize() = 0;
  virtual void SetColor(unsigned char red, unsigned char green, unsigned char blue,
                        unsigned char alpha) = 0;
  virtual void SetPosition(Vector2 position) = 0;
  virtual void DrawRect(Vector2 start, Vector2 end) = 0;
  virtual void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow,
                          bool wrapText) = 0;
};

}  // namespace pluginsdk::sim

#pragma once

#include <string>

#include "pluginsdk/Export.h"
#include "pluginsdk/Types.h"

namespace pluginsdk::sim {
class Canvas;
}

// The frame's 2-D canvas. A copy draws on the same canvas; a wrapper over no canvas draws nothing.
class PLUGINSDK_API CanvasWrapper {
 public:
  explicit CanvasWrapper(pluginsdk::sim::Canvas* canvas) : canvas_(canvas) {}

  Vector2 GetSize() const;
  void SetColor(char red, char green, char blue, char alpha);
  void SetPosition(Vector2 position);
  void DrawRect(Vector2 start, Vector2 end);
  void DrawString(std::string text, float xScale, float yScale, bool dropShadow, bool wrapText);

 private:
  pluginsdk::sim::Canvas* canvas_;
};

#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pluginsdk/sim/Canvas.h"

// Passes every call on to several canvases in turn, so that one frame's drawing goes to the
// trace and to the picture alike. Each canvas sees every call, GetSize included (the trace
// records it); the plug-in gets the first canvas's answer, once.
class FanOutCanvas : public pluginsdk::sim::Canvas {
 public:
  // Needs at least one canvas; none of them is owned.
  explicit FanOutCanvas(std::vector<pluginsdk::sim::Canvas*> canvases)
      : canvases_(std::move(canvases)) {}

  Vector2 GetSize() override;
  void SetColor(unsigned char red, unsigned char green, unsigned char blue,
                unsigned char alpha) override;
  void SetPosition(Vector2 position) override;
  void DrawRect(Vector2 start, Vector2 end) override;
  void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow,
                  bool wrapText) override;

 private:
  std::vector<pluginsdk::sim::Canvas*> canvases_;
};

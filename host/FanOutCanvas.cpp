/*
 * Repeats each drawing call on the listed canvases in order, with unchanged arguments, and keeps
 * no color or position itself, so the canvases must outlive it.
 */
#include "host/FanOutCanvas.h"

Vector2 FanOutCanvas::GetSize() {
  Vector2 size{};
  for (std::size_t i = 0; i < canvases_.size(); ++i) {
    const Vector2 answer = canvases_[i]->GetSize();
    // Later answers are dropped: with 1920x1080 first and 1280x720 second, the caller is told
    // 1920x1080.
    if (i == 0) size = answer;
  }
  return size;
}

void FanOutCanvas::SetColor(unsigned char red, unsigned char green, unsigned char blue,
                            unsigned char alpha) {
  for (pluginsdk::sim::Canvas* canvas : canvases_)
    canvas->SetColor(red, green, blue, alpha);
}

void FanOutCanvas::SetPosition(Vector2 position) {
  for (pluginsdk::sim::Canvas* canvas : canvases_)
    canvas->SetPosition(position);
}

void FanOutCanvas::DrawRect(Vector2 start, Vector2 end) {
  for (pluginsdk::sim::Canvas* canvas : canvases_)
    canvas->DrawRect(start, end);
}

void FanOutCanvas::DrawString(const std::string& text, float xScale, float yScale, bool dropShadow,
                              bool wrapText) {
  for (pluginsdk::sim::Canvas* canvas : canvases_)
    canvas->DrawString(text, xScale, yScale, dropShadow, wrapText);
}

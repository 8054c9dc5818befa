/*
 * Forwards each drawing call to the canvas that the wrapper points to; without one, drawing does
 * nothing and the size is a default Vector2.
 */
#include "pluginsdk/CanvasWrapper.h"

#include <utility>

#include "pluginsdk/sim/Canvas.h"

Vector2 CanvasWrapper::GetSize() const {
  return canvas_ == nullptr ? Vector2{} : canvas_->GetSize();
}

// Plain char may be signed: a channel of 255 then arrives as -1, and the cast turns it back into
// 255.
void CanvasWrapper::SetColor(char red, char green, char blue, char alpha) {
  if (canvas_ == nullptr) return;
  canvas_->SetColor(static_cast<unsigned char>(red), static_cast<unsigned char>(green),
                    static_cast<unsigned char>(blue), static_cast<unsigned char>(alpha));
}

void CanvasWrapper::SetPosition(Vector2 position) {
  if (canvas_ != nullptr) canvas_->SetPosition(position);
}

void CanvasWrapper::DrawRect(Vector2 start, Vector2 end) {
  if (canvas_ != nullptr) canvas_->DrawRect(start, end);
}

void CanvasWrapper::DrawString(std::string text, float xScale, float yScale, bool dropShadow,
                               bool wrapText) {
  if (canvas_ != nullptr) canvas_->DrawString(text, xScale, yScale, dropShadow, wrapText);
}

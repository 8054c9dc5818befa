/*
 * Records canvas calls as DrawCall values and plays them back onto another canvas. Each override
 * appends one record to calls_, and replay walks that list in order, choosing the target's method
 * by the record's kind.
 */
#include "pluginsdk/sim/DrawList.h"

namespace pluginsdk::sim {

// The target must not be this same list: its overrides would append to calls_ during the loop and
// could invalidate the iteration.
void DrawList::replay(Canvas& target) const {
  for (const DrawCall& call : calls_) {
    switch (call.kind) {
      case DrawCall::Kind::getSize:
        break;
      case DrawCall::Kind::setColor:
        target.SetColor(call.color[0], call.color[1], call.color[2], call.color[3]);
        break;
      case DrawCall::Kind::setPosition:
        target.SetPosition(call.start);
        break;
      case DrawCall::Kind::drawRect:
        target.DrawRect(call.start, call.end);
        break;
      case DrawCall::Kind::drawString:
        target.DrawString(call.text, call.xScale, call.yScale, call.dropShadow, call.wrapText);
        break;
    }
  }
}

Vector2 DrawList::GetSize() {
  // Stores the answer with the query, so begin must have set the frame's size first.
  calls_.push_back(DrawCall::size(size_));
  return size_;
}

void DrawList::SetColor(unsigned char red, unsigned char green, unsigned char blue,
                        unsigned char alpha) {
  calls_.push_back(DrawCall::setColor(red, green, blue, alpha));
}

void DrawList::SetPosition(Vector2 position) {
  calls_.push_back(DrawCall::setPosition(position.X, position.Y));
}

void DrawList::DrawRect(Vector2 start, Vector2 end) {
  calls_.push_back(DrawCall::drawRect(start.X, start.Y, end.X, end.Y));
}

void DrawList::DrawString(const std::string& text, float xScale, float yScale, bool dropShadow,
                          bool wrapText) {
  // The factory takes the text by value, so the record owns its own copy.
  calls_.push_back(DrawCall::drawString(text, xScale, yScale, dropShadow, wrapText));
}

}  // namespace pluginsdk::sim

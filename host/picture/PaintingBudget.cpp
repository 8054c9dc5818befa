#include "host/picture/PaintingBudget.h"

#include <algorithm>
#include <cmath>

#include "host/picture/text/MonoFont.h"

namespace {

// What replaying a frame on the raster canvas would cost, in pixels painted, counted as it paints
// them: a rectangle its part within the canvas, a text the box its lines fill within the canvas
// (twice with its shadow). Nothing for what is transparent or at a scale that draws nothing.
class PaintingCost final : public pluginsdk::sim::Canvas {
 public:
  explicit PaintingCost(Vector2 size) : width_(size.X), height_(size.Y) {}

  double pixels() const { return pixels_; }

  Vector2 GetSize() override { return {static_cast<int>(width_), static_cast<int>(height_)}; }
  void SetColor(unsigned char, unsigned char, unsigned char, unsigned char alpha) override {
    visible_ = alpha != 0;
  }
  void SetPosition(Vector2) override {}
  void DrawRect(Vector2 start, Vector2 end) override {
    if (!visible_) return;
    const auto span = [](std::int64_t a, std::int64_t b, std::int64_t side) {
      return std::clamp<std::int64_t>(std::max(a, b), 0, side) -
             std::clamp<std::int64_t>(std::min(a, b), 0, side);
    };
    pixels_ += static_cast<double>(span(start.X, end.X, width_)) *
               static_cast<double>(span(start.Y, end.Y, height_));
  }
  void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow,
                  bool) override {
    const auto drawable = [](float scale) { return scale > 0.0f && scale <= MonoFont::kMaxScale; };
    if (!visible_ || text.empty() || !drawable(xScale) || !drawable(yScale)) return;
    std::size_t lines = 1, longest = 0, line = 0;
    for (const char c : text) {
      if (c == '\n') {
        ++lines;
        line = 0;
      } else {
        longest = std::max(longest, ++line);
      }
    }
    const double wide =
        std::min(static_cast<double>(longest) * std::ceil(MonoFont::advanceForScale(xScale) + 1.0f),
                 static_cast<double>(width_));
    const double tall =
        std::min(static_cast<double>(lines) * std::ceil(MonoFont::kLinePerScale * yScale + 1.0f),
                 static_cast<double>(height_));
    pixels_ += wide * tall * (dropShadow ? 2.0 : 1.0);
  }

 private:
  std::int64_t width_, height_;
  bool visible_ = true;  // the raster canvas starts opaque white
  double pixels_ = 0.0;
};

}  // namespace

std::string overPaintingBudget(const pluginsdk::sim::DrawList& frame) {
  const Vector2 size = frame.size();
  PaintingCost cost(size);
  frame.replay(cost);
  // The canvas the budget counts in: the frame's, or the least one when the frame's is smaller.
  Vector2 unit = size;
  const auto area = [](Vector2 canvas) {
    return static_cast<double>(canvas.X) * static_cast<double>(canvas.Y);
  };
  if (area(unit) < area({kPaintingBudgetLeastWidth, kPaintingBudgetLeastHeight}))
    unit = {kPaintingBudgetLeastWidth, kPaintingBudgetLeastHeight};
  const double canvases = cost.pixels() / area(unit);
  if (canvases <= static_cast<double>(kPaintingBudgetCanvases)) return "";
  return "rectangles and text that would paint " +
         std::to_string(static_cast<std::int64_t>(std::ceil(canvases))) + " canvases of " +
         std::to_string(unit.X) + " x " + std::to_string(unit.Y) + ", more than the " +
         std::to_string(kPaintingBudgetCanvases) + " a frame may";
}

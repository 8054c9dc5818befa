// The painting budget: what a frame's rectangles and text would cost the raster canvas, judged
// from the draw list before anything is painted.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/picture/PaintingBudget.h"

namespace {

using pluginsdk::sim::DrawList;

// `times` calls of `draw` on a frame of this canvas.
std::function<void(DrawList&)> repeated(int times, std::function<void(DrawList&)> draw) {
  // Copies the count and the drawing, because the returned function is called after these
  // parameters are gone.
  return [=](DrawList& frame) {
    for (int i = 0; i < times; ++i)
      draw(frame);
  };
}

TEST(PaintingBudget, AFrameIsRefusedOnlyForWhatWouldBePainted) {
  // A frame may paint 64 canvases, measured in its own size at 3840 x 2160 but in 1920 x 1080
  // units when it is smaller than that.
  const Vector2 fullHd{1920, 1080}, fourK{3840, 2160}, small{100, 50};
  const auto whole = [](Vector2 canvas) {
    return [canvas](DrawList& frame) { frame.DrawRect({0, 0}, canvas); };
  };
  // Each call counts as two canvases, the letter and its shadow, so 33 calls make 66.
  const auto largestText = [](DrawList& frame) { frame.DrawString("W", 256, 256, true, false); };
  const struct {
    const char* label;
    Vector2 canvas;
    std::function<void(DrawList&)> draw;
    std::string refusal;  // "" when the frame is painted
  } rows[] = {
      {"the budget's worth of whole canvases", fullHd, repeated(64, whole(fullHd)), ""},
      {"one more, corners in the other order", fullHd,
       repeated(65,
                [](DrawList& frame) {
                  // The start corner lies below and right of the end, so a signed width or height
                  // must not lower the count.
                  frame.DrawRect({1920, 1080}, {0, 0});
                }),
       "rectangles and text that would paint 65 canvases of 1920 x 1080, more than the 64 a "
       "frame may"},
      {"a larger canvas counts in its own size", fourK, repeated(65, whole(fourK)),
       "rectangles and text that would paint 65 canvases of 3840 x 2160, more than the 64 a "
       "frame may"},
      {"rectangles reaching far past the canvas count the part within it", fullHd,
       repeated(64,
                [](DrawList& frame) {
                  // The sides are 4,000,000,000 long, past a 32-bit int. Cut to the canvas, each
                  // rectangle counts once, and exactly 64 still passes.
                  frame.DrawRect({-2'000'000'000, -2'000'000'000}, {2'000'000'000, 2'000'000'000});
                }),
       ""},
      {"rectangles outside it paint nothing", fullHd,
       repeated(100'000,
                [](DrawList& frame) {
                  // Column 1919 is the canvas's last, so a rectangle starting at 1920 adds nothing
                  // however often it is drawn.
                  frame.DrawRect({1920, 0}, {5000, 5000});
                }),
       ""},
      {"transparent rectangles paint nothing", fullHd,
       [&](DrawList& frame) {
         // The colour stays set for all the rectangles that follow; opaque, 1000 of them would be
         // far over the budget.
         frame.SetColor(255, 255, 255, 0);
         repeated(1000, whole(fullHd))(frame);
       },
       ""},
      {"text at the largest scale fills the canvas, twice with its shadow", fullHd,
       repeated(33, largestText),
       "rectangles and text that would paint 66 canvases of 1920 x 1080, more than the 64 a "
       "frame may"},
      {"text at a scale that draws nothing", fullHd,
       repeated(1000, [](DrawList& frame) { frame.DrawString("W", 257, 257, true, false); }), ""},
      {"a small canvas has a 1920 x 1080 canvas's budget",
       {1, 1},
       repeated(100'000, whole({1, 1})),
       ""},
      {"and is refused past it", small, repeated(20'000, largestText),
       "rectangles and text that would paint 97 canvases of 1920 x 1080, more than the 64 a "
       "frame may"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    DrawList frame(row.canvas);
    row.draw(frame);
    // The count in a refusal is rounded up: 20,000 texts x 2 x 5,000 pixels is 200,000,000, or
    // 96.45 canvases of 2,073,600, reported as 97.
    EXPECT_EQ(overPaintingBudget(frame), row.refusal);
  }
}

}  // namespace

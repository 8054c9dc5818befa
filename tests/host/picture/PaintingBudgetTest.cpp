// The painting budget: what a frame's rectangles and text would cost the raster canvas, judged
// from the draw list before anything is painted.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/picture/PaintingBudget.h"

namespace {

using pluginsdk::sim::DrawList;

TEST(PaintingBudget, AFrameIsRefusedOnlyForWhatWouldBePainted) {
  const struct {
    const char* label;
    std::function<void(DrawList&)> draw;
    std::string refusal;  // "" when the frame is painted
  } rows[] = {
      {"the budget's worth of whole canvases",
       [](DrawList& frame) {
         for (int i = 0; i < 64; ++i)
           frame.DrawRect({0, 0}, {100, 50});
       },
       ""},
      {"one more",
       [](DrawList& frame) {
         for (int i = 0; i < 65; ++i)
           frame.DrawRect({100, 50}, {0, 0});
       },
       "rectangles and text that would paint 65 canvases of 100 x 50, more than the 64 a frame "
       "may"},
      {"rectangles reaching far past the canvas count the part within it",
       [](DrawList& frame) {
         for (int i = 0; i < 64; ++i)
           frame.DrawRect({-2'000'000'000, -2'000'000'000}, {2'000'000'000, 2'000'000'000});
       },
       ""},
      {"rectangles outside it paint nothing",
       [](DrawList& frame) {
         for (int i = 0; i < 1000; ++i)
           frame.DrawRect({100, 0}, {5000, 5000});
       },
       ""},
      {"transparent rectangles paint nothing",
       [](DrawList& frame) {
         frame.SetColor(255, 255, 255, 0);
         for (int i = 0; i < 1000; ++i)
           frame.DrawRect({0, 0}, {100, 50});
       },
       ""},
      {"text at the largest scale, with its shadow",
       [](DrawList& frame) {
         for (int i = 0; i < 33; ++i)
           frame.DrawString("W", 256.0f, 256.0f, true, false);
       },
       "rectangles and text that would paint 67 canvases of 100 x 50, more than the 64 a frame "
       "may"},
      {"text at a scale that draws nothing",
       [](DrawList& frame) {
         for (int i = 0; i < 1000; ++i)
           frame.DrawString("W", 257.0f, 257.0f, true, false);
       },
       ""},
      {"a long text off the canvas still costs its glyphs",
       [](DrawList& frame) {
         frame.SetPosition({-1'000'000, 0});
         frame.DrawString(std::string(400'000, 'x'), 1.0f, 1.0f, false, false);
       },
       "rectangles and text that would paint 81 canvases of 100 x 50, more than the 64 a frame "
       "may"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    DrawList frame({100, 50});
    row.draw(frame);
    EXPECT_EQ(overPaintingBudget(frame), row.refusal);
  }
}

}  // namespace

// The draw list: what a frame's canvas calls become, and what a replay of them passes on.

#include <gtest/gtest.h>

#include "pluginsdk/CanvasWrapper.h"
#include "pluginsdk/sim/DrawList.h"
#include "support/DrawCallPrinting.h"

namespace {

using pluginsdk::sim::DrawCall;
using pluginsdk::sim::DrawList;

// Every call through the plug-in's wrapper, as a plug-in makes them.
void drawEveryKind(DrawList& list) {
  CanvasWrapper canvas(&list);
  EXPECT_EQ(canvas.GetSize(), (Vector2{640, 360}));
  canvas.SetColor(1, 2, 3, static_cast<char>(255));
  canvas.SetPosition({-4, 5});
  canvas.DrawRect({6, 7}, {8, 9});
  canvas.DrawString("x\ny", 2.5f, 3.0f, true, false);
}

const std::vector<DrawCall> kEveryKind = {
    DrawCall::size({640, 360}),
    DrawCall::setColor(1, 2, 3, 255),
    DrawCall::setPosition(-4, 5),
    DrawCall::drawRect(6, 7, 8, 9),
    DrawCall::drawString("x\ny", 2.5f, 3.0f, true, false),
};

TEST(DrawList, RecordsEveryCallInOrderAndAnswersTheFramesSize) {
  DrawList list({640, 360});
  drawEveryKind(list);
  EXPECT_EQ(list.calls(), kEveryKind);

  list.begin({1, 2});
  EXPECT_TRUE(list.calls().empty());
  EXPECT_EQ(CanvasWrapper(&list).GetSize(), (Vector2{1, 2}));
}

TEST(DrawList, ReplayPassesOnEveryDrawingCallButTheSizeReads) {
  DrawList recorded({640, 360});
  drawEveryKind(recorded);
  DrawList copy({99, 99});
  recorded.replay(copy);
  EXPECT_EQ(copy.calls(), std::vector<DrawCall>(kEveryKind.begin() + 1, kEveryKind.end()));
}

}  // namespace

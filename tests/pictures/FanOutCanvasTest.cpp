// One frame's drawing sent to the trace and the picture alike.

#include <gtest/gtest.h>

#include <sstream>

#include "host/FanOutCanvas.h"
#include "host/TraceCanvas.h"

namespace {

// The second canvas has another size, which shows whose answer GetSize() returns. Both traces
// still begin with GetSize, so the call reaches both canvases although one result is dropped. The
// quote inside the string is escaped in the trace.
TEST(FanOutCanvas, EveryCanvasSeesEveryCallAndThePlugInGetsTheFirstSize) {
  std::ostringstream first;
  std::ostringstream second;
  TraceCanvas a(first, {640, 360});
  TraceCanvas b(second, {1, 1});
  FanOutCanvas both({&a, &b});

  EXPECT_EQ(both.GetSize(), (Vector2{640, 360}));
  both.SetColor(1, 2, 3, 255);
  both.SetPosition({4, 5});
  both.DrawRect({6, 7}, {8, 9});
  both.DrawString("x\"y", 2.5f, 2.5f, true, false);

  const std::string expected =
      "GetSize\nSetColor 1 2 3 255\nSetPosition 4 5\nDrawRect 6 7 8 9\n"
      "DrawString \"x\\\"y\" 2.5 2.5 true false\n";
  EXPECT_EQ(first.str(), expected);
  EXPECT_EQ(second.str(), expected);
}

}  // namespace

// The trace's line for each kind of recorded call, and how texts are quoted in it.

#include <gtest/gtest.h>

#include <sstream>

#include "host/trace/Trace.h"

namespace {

using pluginsdk::sim::DrawCall;

TEST(Trace, OneLinePerCallAfterTheFrameNumber) {
  pluginsdk::sim::DrawList frame({640, 360});
  frame.GetSize();
  frame.SetColor(1, 2, 3, 255);
  frame.SetPosition({-4, 5});
  // The smallest int is written as a subtraction because 2147483648 does not fit an int, and
  // negating it would give a wider type.
  frame.DrawRect({6, 7}, {-2147483647 - 1, 2147483647});
  frame.DrawString("x\"y", 2.5f, 1e-7f, true, false);
  std::ostringstream out;
  // The frame number comes from the caller; the list holds only the calls.
  writeFrameTrace(out, 12, frame);
  EXPECT_EQ(out.str(),
            "frame 12\nGetSize\nSetColor 1 2 3 255\nSetPosition -4 5\n"
            "DrawRect 6 7 -2147483648 2147483647\nDrawString \"x\\\"y\" 2.5 1e-07 true false\n");
}

TEST(Trace, TextsKeepPrintableAsciiAndEscapeEveryOtherByte) {
  // The row with a zero byte passes its length, 4, as the string would otherwise end at that byte
  // and be empty.
  const std::pair<std::string, std::string> cases[] = {
      {"Kestrel 42", "\"Kestrel 42\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"M-\narsh", "\"M-\\narsh\""},
      {std::string("\0\t\r\x7f", 4), "\"\\x00\\x09\\x0d\\x7f\""},
      {"\xc3\xa9\xff", "\"\\xc3\\xa9\\xff\""},
  };
  for (const auto& [text, quoted] : cases) {
    // Fresh for each row, because appendQuoted adds to what is there.
    std::string out;
    appendQuoted(out, text);
    EXPECT_EQ(out, quoted);
  }
}

}  // namespace

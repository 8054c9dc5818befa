// The progress line as a user at a terminal sees it: the host's standard error on a
// pseudo-terminal while a run pictures its frames.

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "support/Host.h"
#include "support/TempDir.h"

namespace {

TEST(ProgressLine, APicturedRunOnATerminalCountsItsFramesInPlaceThenSummarises) {
  support::TempDir dir;
  int screen = -1;
  int terminal = -1;
  char terminalName[256] = {};
  ASSERT_EQ(openpty(&screen, &terminal, terminalName, nullptr, nullptr), 0);
  // Bytes as the host wrote them, with no line-feed translation.
  termios mode{};
  ASSERT_EQ(tcgetattr(terminal, &mode), 0);
  cfmakeraw(&mode);
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &mode), 0);

  const std::string scenario =
      dir.write("s.json", R"({"canvas": [16, 9], "frames": [{}, {}, {}]})").string();
  const std::string out = (dir.path() / "out").string();
  const support::ProgramOutcome outcome = support::runHost(
      dir, {"run", scenario, "--png", out}, support::ProgramStreams::errorsTo(terminalName));
  // Every end of the terminal is closed now: reading gives what is left, then fails.
  close(terminal);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(screen, buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<std::size_t>(n));
  close(screen);

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(shown,
            "\rtallowick-host: frame 1 of 3 pictured"
            "\rtallowick-host: frame 2 of 3 pictured"
            "\rtallowick-host: frame 3 of 3 pictured"
            "\rtallowick-host: the module drew in 0 of 3 frames: in frame 1 the camera "
            "follows nobody (\"camera\": {\"follows\": null})\n"
            "tallowick-host: 3 pictures in " +
                out + " (frame-0001.png to frame-0003.png)\n");
}

}  // namespace

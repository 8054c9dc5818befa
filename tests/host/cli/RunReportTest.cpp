// The lines a run ends with, and the progress line a terminal shows while frames are pictured.

#include "host/cli/RunReport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Checks the closing lines of a run as exact text, first from describeRun alone and then as a
// RunReport writes them to a string stream. The two flags given to a RunReport are, in order,
// whether the stream is a terminal and whether the run is quiet. Progress calls come first and
// finish last, and a report destroyed without finish still has to end its progress line. The
// outcome built here and the summary text below describe the same run, so a change to one needs
// the same change in the other.
RunOutcome twoFramesTraced() {
  RunOutcome outcome;
  outcome.framesPlayed = 2;
  outcome.framesDrawn = 1;
  outcome.trace = "standard output";
  return outcome;
}

const std::string kSummary =
    "tallowick-host: the module drew in 1 of 2 frames\n"
    "tallowick-host: trace in standard output\n";

// Why the first frame drew no box is said only when no frame drew it; saved settings that the
// run rewrote are named among what it wrote.
TEST(RunReport, TheSummarySaysWhyNoFrameDrewTheBoxAndNamesRewrittenSettings) {
  const auto outcome = [](std::size_t played, std::size_t drawn, const char* reason,
                          const char* settings) {
    RunOutcome result;
    result.framesPlayed = played;
    result.framesDrawn = drawn;
    // A null reason or settings name leaves the field at its default, since a std::string cannot
    // be made from a null pointer.
    if (reason != nullptr) result.firstFrameWithoutBox = reason;
    if (settings != nullptr) result.savedSettings = settings;
    return result;
  };
  const std::string nothing =
      "tallowick-host: nothing written (--trace, --png and --sheet keep what was drawn)\n";
  // The noun follows the frames played, not those drawn: 1 of 1 gives "frame", while 0 of 0 and 1
  // of 2 give "frames".
  const struct {
    RunOutcome outcome;
    std::string summary;
  } cases[] = {
      {outcome(2, 0, "the camera follows nobody", nullptr),
       "tallowick-host: the module drew in 0 of 2 frames: in frame 1 the camera "
       "follows nobody\n" +
           nothing},
      {outcome(2, 1, "the camera follows nobody", nullptr),
       "tallowick-host: the module drew in 1 of 2 frames\n" + nothing},
      {outcome(0, 0, nullptr, nullptr),
       "tallowick-host: the module drew in 0 of 0 frames\n" + nothing},
      {outcome(1, 1, nullptr, "tallowick.cfg"),
       "tallowick-host: the module drew in 1 of 1 frame\n"
       "tallowick-host: saved settings in tallowick.cfg\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describeRun(c.outcome), c.summary);
  }
  // A trace and saved settings together share one line, joined by a semicolon.
  RunOutcome traced = twoFramesTraced();
  traced.savedSettings = "s.cfg";
  EXPECT_EQ(describeRun(traced),
            "tallowick-host: the module drew in 1 of 2 frames\n"
            "tallowick-host: trace in standard output; saved settings in s.cfg\n");
}

TEST(RunReport, OnATerminalTheProgressLineIsRedrawnInPlaceAndGivesWayToTheSummary) {
  std::ostringstream screen;
  RunReport report(screen, true, false);
  report.progress("frame 9 of 10");
  report.progress("frame 10 of 10");
  // A shorter line is padded over what the longer one left on screen.
  report.progress("almost");
  EXPECT_EQ(screen.str(), "\rframe 9 of 10\rframe 10 of 10\ralmost        ");

  // Empties only the captured text; the report still counts its last line as on screen. The
  // summary's first line has 48 characters and covers the 14 there, so no padding is expected.
  screen.str("");
  report.finish(twoFramesTraced());
  EXPECT_EQ(screen.str(), "\r" + kSummary);
}

TEST(RunReport, AWideProgressLineIsClearedByTheSummary) {
  std::ostringstream screen;
  RunReport report(screen, true, false);
  const std::string wide(80, '#');
  report.progress(wide);
  screen.str("");
  report.finish(twoFramesTraced());
  const std::string firstLine = kSummary.substr(0, kSummary.find('\n'));
  // The sizes are unsigned, so the subtraction below would wrap to a huge count if the summary
  // line were the longer one.
  ASSERT_LT(firstLine.size(), wide.size());
  // The padding stands before the line break: 80 - 48 = 32 spaces.
  EXPECT_EQ(screen.str(), "\r" + firstLine + std::string(wide.size() - firstLine.size(), ' ') +
                              kSummary.substr(firstLine.size()));
}

TEST(RunReport, OffATerminalOnlyTheSummaryAndWithQuietNothing) {
  std::ostringstream file;
  {
    // The inner scope destroys the report before the check, so whatever its destructor writes is
    // compared too.
    RunReport report(file, false, false);
    report.progress("frame 1 of 2");
    report.finish(twoFramesTraced());
  }
  EXPECT_EQ(file.str(), kSummary);

  for (const bool terminal : {true, false}) {
    std::ostringstream quiet;
    {
      RunReport report(quiet, terminal, true);
      report.progress("frame 1 of 2");
      report.finish(twoFramesTraced());
    }
    EXPECT_EQ(quiet.str(), "") << (terminal ? "on a terminal" : "off a terminal");
  }
}

// A run that stops with an error ends the progress line, so that the message starts a line.
TEST(RunReport, ARunEndedByAnErrorEndsTheProgressLine) {
  std::ostringstream screen;
  {
    // With no call to finish, the line break expected below can come only from the destructor.
    RunReport report(screen, true, false);
    report.progress("frame 1 of 2");
  }
  EXPECT_EQ(screen.str(), "\rframe 1 of 2\n");

  std::ostringstream finished;
  {
    RunReport report(finished, true, false);
    report.progress("frame 1 of 2");
    report.finish(twoFramesTraced());
  }
  EXPECT_EQ(finished.str().back(), '\n');
  // After finish the destructor must add no second line break, which would leave an empty line.
  EXPECT_EQ(finished.str().find("\n\n"), std::string::npos);
}

}  // namespace

// Ctrl-C ends a comparison as it ends run: by the signal (status 130 in a shell), with no report
// written and nothing left behind, while a build's worker is busy in a frame.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/common/PathText.h"
#include "support/Files.h"
#include "support/Host.h"
#include "support/TempDir.h"

namespace {

TEST(DiffCommand, CtrlCEndsItWithNoReport) {
  const support::TempDir dir("diff-interrupted");
  const std::string scenario = pathText(dir.write("s.json", R"({"frames": [{}, {}, {}]})"));
  const std::string mark = support::newMark();
  const std::filesystem::path report = dir / "report.html";
  support::ProgramStreams streams;
  streams.environment = {{"TALLOWICK_TEST_CRASH", "draw"},
                         {"TALLOWICK_TEST_END", "hang"},
                         {"TALLOWICK_TEST_MARK", mark}};
  support::RunningProgram host =
      support::startHost(dir,
                         {"diff", TALLOWICK_MODULE, MISBEHAVING_MODULE, scenario, "--report",
                          pathText(report), "--frame-timeout", "0"},
                         streams);
  // NEW hangs in frame 2, with no time limit.
  ASSERT_TRUE(host.waitForErrors(mark + " misbehaves")) << "NEW never reached frame 2";
  host.signal(SIGINT);
  const support::ProgramOutcome ended = host.wait();
  EXPECT_EQ(ended.signal, SIGINT) << "status " << ended.status << ": " << ended.errors;
  EXPECT_FALSE(std::filesystem::exists(report));
  EXPECT_EQ(support::hiddenNames(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(support::processesLeftMarked(mark), std::vector<int>{});
}

}  // namespace

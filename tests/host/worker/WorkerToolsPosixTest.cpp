// The module's process under a tool (--wrapper), as the commands start it: the wrapper's words
// with the worker's program after them, and in the live view one process at a time.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "host/common/PathText.h"
#include "support/Files.h"
#include "support/Host.h"
#include "support/LiveHost.h"
#include "support/TempDir.h"

namespace {

using support::TempDir;

// A wrapper that notes each start in `starts` and then runs what follows it.
std::string notingWrapper(const std::filesystem::path& starts) {
  return "sh -c 'echo \"$0 $1\" >> " + pathText(starts) + "; exec \"$0\" \"$@\"'";
}

std::size_t linesIn(const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) return 0;
  const std::string text = support::readFile(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The worker's program and its arguments follow the wrapper's words; the run is as without it.
TEST(WorkerTools, TheWorkersProgramFollowsTheWrappersWords) {
  const TempDir dir("tools-wrapper");
  const std::filesystem::path starts = dir / "starts.txt";
  const std::filesystem::path scenario = dir.write("s.json", R"({"frames": [{}, {}]})");
  const support::ProgramOutcome outcome = support::runHost(
      dir, {"run", pathText(scenario), "--trace", "-", "--wrapper", notingWrapper(starts)});
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(support::readFile(starts),
            std::filesystem::canonical(TALLOWICK_HOST).string() + " __worker\n");
  const support::ProgramOutcome plain =
      support::runHost(dir, {"run", pathText(scenario), "--trace", "-"});
  EXPECT_EQ(outcome.output, plain.output);
}

// Under a tool the live view starts a worker for each change and none ahead: two debuggers would
// share one terminal.
TEST(WorkerTools, TheLiveViewStartsNoWorkerAheadUnderATool) {
  const TempDir dir("tools-live");
  const std::filesystem::path starts = dir / "starts.txt";
  const std::filesystem::path scenario = dir.write("s.json", R"({"frames": [{}, {}]})");
  support::LiveHost host(dir.path(),
                         {pathText(scenario), "--wrapper", notingWrapper(starts)});
  // Time for a worker started ahead to have begun.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(linesIn(starts), 1u);
  const support::ProgramOutcome outcome = host.stop();
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
}

}  // namespace

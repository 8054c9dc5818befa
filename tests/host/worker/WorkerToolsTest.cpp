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

#if defined(_WIN32)
// A wrapper that says on standard error that it starts something, then runs it: the command
// interpreter, echoing before the worker's command.
const std::string kWrapper = "cmd /c echo started>&2 &&";
#else
// A wrapper that says on standard error what it starts, then runs it.
const std::string kWrapper = "sh -c 'echo \"started $0 $1\" >&2; exec \"$0\" \"$@\"'";
#endif

#if !defined(_WIN32)
std::size_t startsIn(const std::string& errors) {
  std::size_t starts = 0;
  for (std::size_t at = errors.find("started "); at != std::string::npos;
       at = errors.find("started ", at + 1)) {
    ++starts;
  }
  return starts;
}
#endif

// The worker's program and its arguments follow the wrapper's words; the run is as without it.
TEST(WorkerTools, TheWorkersProgramFollowsTheWrappersWords) {
  const TempDir dir("tools-wrapper");
  const std::filesystem::path scenario = dir.write("s.json", R"({"frames": [{}, {}]})");
  const support::ProgramOutcome outcome = support::runHost(
      dir, {"run", pathText(scenario), "--trace", "-", "--quiet", "--wrapper", kWrapper});
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
#if defined(_WIN32)
  EXPECT_EQ(outcome.errors, "started \r\n");
#else
  EXPECT_EQ(outcome.errors,
            "started " + std::filesystem::canonical(TALLOWICK_HOST).string() + " __worker\n");
#endif
  const support::ProgramOutcome plain =
      support::runHost(dir, {"run", pathText(scenario), "--trace", "-"});
  EXPECT_EQ(outcome.output, plain.output);
}

#if !defined(_WIN32)
// Under a tool the live view starts a worker for each change and none ahead: two debuggers would
// share one terminal.
TEST(WorkerTools, TheLiveViewStartsNoWorkerAheadUnderATool) {
  const TempDir dir("tools-live");
  const std::filesystem::path scenario = dir.write("s.json", R"({"frames": [{}, {}]})");
  support::LiveHost host(dir.path(), {pathText(scenario), "--wrapper", kWrapper});
  // Time for a worker started ahead to have begun.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const support::ProgramOutcome outcome = host.stop();
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(startsIn(outcome.errors), 1u) << outcome.errors;
}
#endif

}  // namespace

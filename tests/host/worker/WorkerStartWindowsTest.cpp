// A worker's start that Wine's loader fails, as it fails about one start in 8,000
// (ERROR_INTERNAL_ERROR, before the worker runs any of its code), is tried again, at most twice
// more: the run goes on unaware of it; three failed tries fail it with the system's error.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/common/HostError.h"
#include "host/scenario/Scenario.h"
#include "host/trace/Trace.h"
#include "host/worker/ModuleWorker.h"
#include "support/Files.h"
#include "support/Host.h"

namespace {

// The demo's trace, played by a worker whose first `failing` tries to start fail.
std::string demoTrace(int failing) {
  failNextWorkerStarts(failing);
  ModuleWorker module(
      TALLOWICK_MODULE, support::readFile(TALLOWICK_MODULE),
      {.program = support::hostProgram(), .frameTimeout = {}, .failureSuffix = {}, .tools = {}});
  module.start({});
  const Scenario scenario = parseScenario(support::readFile(DEMO_SCENARIO), "demo.json");
  module.play(scenario);
  std::ostringstream trace;
  pluginsdk::sim::DrawList list;
  for (std::size_t i = 0; i < scenario.frames.size(); ++i) {
    module.nextFrame(list);
    writeFrameTrace(trace, i + 1, list);
  }
  module.stop();
  return trace.str();
}

TEST(WorkerStart, AStartThatWinesLoaderFailsIsTriedAgainUnseen) {
  const std::string started = demoTrace(0);
  ASSERT_FALSE(started.empty());
  for (const int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    testing::internal::CaptureStderr();
    EXPECT_EQ(demoTrace(failing), started);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(WorkerStart, ThreeFailedTriesFailTheRunWithTheSystemsError) {
  try {
    demoTrace(3);
    ADD_FAILURE() << "the worker started";
  } catch (const HostError& error) {
    const std::string message = error.what();
    EXPECT_TRUE(message.starts_with("the system could not start the module's process ("))
        << message;
    EXPECT_TRUE(message.ends_with(", 3 tries): error 1359, ERROR_INTERNAL_ERROR")) << message;
  }
  // No fourth try was made: the next start is a first one.
  EXPECT_FALSE(demoTrace(0).empty());
}

}  // namespace

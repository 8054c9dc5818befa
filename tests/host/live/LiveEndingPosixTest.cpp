// How the live view ends (POSIX, where a test can send it SIGTERM): the module unloaded, the
// saved settings written back unless someone else changed the file.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "support/Files.h"
#include "support/LiveHost.h"
#include "support/TempDir.h"

namespace {

using support::exchange;
using support::request;

struct Ending : ::testing::Test {
  support::TempDir dir{"live-ending"};
  std::filesystem::path config = dir / "settings.cfg";

  std::unique_ptr<support::LiveHost> start() {
    return std::make_unique<support::LiveHost>(
        dir.path(), std::vector<std::string>{TEST_DATA_DIR "/scenarios/demo.json", "--module",
                                             TALLOWICK_MODULE, "--config", config.string()});
  }
  static int setPosX(const support::LiveHost& host, const std::string& value) {
    return exchange(host.port(), request("POST", host.port(), "/api/console?token=" + host.token(),
                                         "text/plain", "tlwPosX " + value))
        .status;
  }
};

TEST_F(Ending, SigtermEndsTheViewAndWritesAPageSetValueBack) {
  support::writeFile(config, "// mine\ntlwPosY \"40\"\nother \"x\"\n");
  auto host = start();
  ASSERT_EQ(setPosX(*host, "33"), 200);
  const support::ProgramOutcome outcome = host->stop();
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.signal, 0);
  // As the module started with them, not as the scenario's last frames left them.
  EXPECT_EQ(support::readFile(config),
            "// mine\ntlwPosY \"40\"\nother \"x\"\ntlwShowStats \"1\"\ntlwPosX \"33\"\n");
}

TEST_F(Ending, AFileChangedBySomeoneElseIsNotWrittenOver) {
  support::writeFile(config, "tlwPosY \"40\"\n");
  auto host = start();
  ASSERT_EQ(setPosX(*host, "33"), 200);
  // Changed and not yet read again: the view is ended before its quiet time has passed.
  support::writeFile(config, "tlwPosY \"41\" // someone else's, and longer\n");
  const support::ProgramOutcome outcome = host->stop();
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.errors.find("changed since the live view last read it"), std::string::npos)
      << outcome.errors;
  EXPECT_EQ(support::readFile(config), "tlwPosY \"41\" // someone else's, and longer\n");
}

TEST(LiveEnding, EndsOnSigintAndWithSigintIgnoredStillOnSigterm) {
  const support::TempDir first("live-sigint"), second("live-background");
  const std::vector<std::string> arguments{TEST_DATA_DIR "/scenarios/demo.json", "--module",
                                           TALLOWICK_MODULE};
  support::LiveHost interrupted(first.path(), arguments);
  const support::ProgramOutcome outcome = interrupted.stop(SIGINT);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.signal, 0);

  support::LiveHost background(second.path(), arguments, true);
  background.signal(SIGINT);
  // Still serving after the ignored signal had time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(exchange(background.port(),
                     request("GET", background.port(), "/api/state?token=" + background.token()))
                .status,
            200);
  const support::ProgramOutcome ended = background.stop(SIGTERM);
  EXPECT_EQ(ended.status, 0) << ended.errors;
}

// A module that crashes takes its worker with it, never the view: the frames from the crash on are
// blank, the page's status names the frame, and the view ends as usual.
TEST(LiveEnding, AModuleThatCrashesIsNamedAndTheViewGoesOn) {
  const support::TempDir dir("live-crash");
  const std::string scenario = dir.write("s.json", R"({"frames": [{}, {}, {}]})").string();
  // The module crashes in the draw callback of its second frame, played when the page asks.
  setenv("TALLOWICK_TEST_CRASH", "draw", 1);
  support::LiveHost host(dir.path(), {scenario, "--module", MISBEHAVING_MODULE});
  unsetenv("TALLOWICK_TEST_CRASH");
  for (const char* frame : {"1", "3"}) {
    EXPECT_EQ(exchange(host.port(),
                       request("GET", host.port(),
                               "/api/frame.png?n=" + std::string(frame) + "&token=" + host.token()))
                  .status,
              200);
  }
  const support::HttpReply state =
      exchange(host.port(), request("GET", host.port(), "/api/state?token=" + host.token()));
  EXPECT_NE(state.body.find("the module crashed (SIGSEGV, an invalid memory access) in the draw "
                            "callback of frame 2"),
            std::string::npos)
      << state.body;
  const support::ProgramOutcome outcome = host.stop();
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
}

}  // namespace

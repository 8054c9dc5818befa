// How the live view ends (POSIX, where a test can send it signals): the module unloaded, the
// saved settings written back on every ending a user can cause, and only to the file the view
// read, unless someone else changed it.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "LiveFixture.h"
#include "support/Files.h"
#include "support/LiveHost.h"
#include "support/TempDir.h"

namespace {

using support::exchange;
using support::request;

std::unique_ptr<support::LiveHost> startWithConfig(const support::TempDir& dir,
                                                   const std::filesystem::path& config) {
  return std::make_unique<support::LiveHost>(
      dir.path(), std::vector<std::string>{TEST_DATA_DIR "/scenarios/demo.json", "--module",
                                           TALLOWICK_MODULE, "--config", config.string()});
}

int setPosX(const support::LiveHost& host, const std::string& value) {
  return exchange(host.port(), request("POST", host.port(), "/api/console?token=" + host.token(),
                                       "text/plain", "tlwPosX " + value))
      .status;
}

// The state once it holds `text` (as JSON writes it), or as it is after a bounded wait.
std::string awaitState(const support::LiveHost& host, const std::string& text) {
  std::string state;
  for (int attempt = 0; attempt < 500; ++attempt) {
    state =
        exchange(host.port(), request("GET", host.port(), "/api/state?token=" + host.token())).body;
    if (state.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return state;
}

// A closed terminal (SIGHUP), SIGQUIT, Ctrl-C and SIGTERM each end the view in order: the page's
// value is written back and the host exits 0.
TEST(LiveEnding, EveryEndingSignalWritesAPageSetValueBack) {
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sigabbrev_np(signalNumber));
    const support::TempDir dir("live-ending");
    const std::filesystem::path config =
        dir.write("settings.cfg", "// mine\ntlwPosY \"40\"\nother \"x\"\n");
    auto host = startWithConfig(dir, config);
    ASSERT_EQ(setPosX(*host, "33"), 200);
    const support::ProgramOutcome outcome = host->stop(signalNumber);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.signal, 0);
    // As the module started with them, not as the scenario's last frames left them.
    EXPECT_EQ(support::readFile(config),
              "// mine\ntlwPosY \"40\"\nother \"x\"\ntlwShowStats \"1\"\ntlwPosX \"33\"\n");
  }
}

TEST(LiveEnding, AFileChangedBySomeoneElseIsNotWrittenOver) {
  const support::TempDir dir("live-ending");
  const std::filesystem::path config = dir.write("settings.cfg", "tlwPosY \"40\"\n");
  auto host = startWithConfig(dir, config);
  ASSERT_EQ(setPosX(*host, "33"), 200);
  // Changed and not yet read again: the view is ended before its quiet time has passed.
  support::writeFile(config, "tlwPosY \"41\" // someone else's, and longer\n");
  const support::ProgramOutcome outcome = host->stop();
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.errors.find("changed since the live view last read it"), std::string::npos)
      << outcome.errors;
  EXPECT_EQ(support::readFile(config), "tlwPosY \"41\" // someone else's, and longer\n");
}

// Something put at the settings' path while the view runs is read as the settings, but never
// written: the view ends with status 2, saying so, and every file is as it was.
TEST(LiveEnding, SettingsGoBackOnlyToTheFileFirstRead) {
  const std::string original = "tlwPosY \"40\"\n";
  const struct Case {
    const char* label;
    bool presentAtStart;
    std::optional<std::string> other;  // the other file's content; none: it does not exist
    bool link;                         // put there as a symlink to it, or renamed over the path
    const char* awaited;               // the status once the view read what is there
  } cases[] = {
      {"a link to another file", true, "tlwPosY \"7\"\n", true, "now leads elsewhere"},
      {"another file renamed over it", true, "tlwPosY \"7\"\n", false, "now leads elsewhere"},
      {"a link to a file not there yet", true, std::nullopt, true, "now leads elsewhere"},
      {"a link where there was no file", false, "tlwPosY \"7\"\n", true, "now leads elsewhere"},
      // A file that is no settings file: its line is not shown on the page.
      {"a link to a file that does not parse", true, "root:$6$secret$hash:19000:0:99999:7:::\n",
       true, "settings.cfg:1: no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const support::TempDir dir("live-swap");
    const std::filesystem::path config = dir / "settings.cfg", other = dir / "other.cfg",
                                kept = dir / "kept.cfg";
    if (c.presentAtStart) {
      support::writeFile(config, original);
      std::filesystem::create_hard_link(config, kept);
    }
    auto host = startWithConfig(dir, config);
    if (c.other) support::writeFile(other, *c.other);
    if (c.link) {
      std::filesystem::create_symlink(other, dir / "link");
      std::filesystem::rename(dir / "link", config);
    } else {
      std::filesystem::rename(other, config);
    }
    const std::string state = awaitState(*host, c.awaited);
    EXPECT_NE(state.find(c.awaited), std::string::npos) << state;
    EXPECT_EQ(state.find("secret"), std::string::npos) << state;
    ASSERT_EQ(setPosX(*host, "33"), 200);
    const support::ProgramOutcome outcome = host->stop();
    EXPECT_EQ(outcome.status, 2) << outcome.errors;
    EXPECT_NE(outcome.errors.find("settings.cfg: the saved settings are not written: the path "
                                  "leads"),
              std::string::npos)
        << outcome.errors;
    if (c.presentAtStart) {
      EXPECT_EQ(support::readFile(kept), original);
    }
    EXPECT_EQ(std::filesystem::exists(c.link ? other : config), c.other.has_value());
    if (c.other) {
      EXPECT_EQ(support::readFile(c.link ? other : config), *c.other);
    }
  }
}

// A link put at the path and taken away again: the file first read is the settings' file again,
// and the page's value goes there.
TEST(LiveEnding, SettingsGoBackToTheFileFirstReadOnceItIsAtThePathAgain) {
  const support::TempDir dir("live-swap-back");
  const std::filesystem::path config = dir.write("settings.cfg", "tlwPosY \"40\"\n");
  const std::filesystem::path other = dir.write("other.cfg", "tlwPosY \"7\"\n");
  std::filesystem::create_hard_link(config, dir / "kept.cfg");
  auto host = startWithConfig(dir, config);
  std::filesystem::create_symlink(other, dir / "link");
  std::filesystem::rename(dir / "link", config);
  EXPECT_NE(awaitState(*host, "now leads elsewhere").find("now leads elsewhere"),
            std::string::npos);
  std::filesystem::rename(dir / "kept.cfg", config);
  const std::string state = awaitState(*host, "reloaded the saved settings\"");
  EXPECT_NE(state.find("reloaded the saved settings\""), std::string::npos) << state;
  ASSERT_EQ(setPosX(*host, "33"), 200);
  const support::ProgramOutcome outcome = host->stop();
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(support::readFile(config), "tlwPosY \"40\"\ntlwShowStats \"1\"\ntlwPosX \"33\"\n");
  EXPECT_EQ(support::readFile(other), "tlwPosY \"7\"\n");
}

// A signal the host was started with ignored stays ignored: SIGINT in a script's background job,
// SIGHUP under nohup. SIGTERM still ends it.
TEST(LiveEnding, ASignalIgnoredAtTheStartStaysIgnored) {
  for (const int signalNumber : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(signalNumber));
    const support::TempDir dir("live-ignored");
    support::LiveHost host(dir.path(),
                           {TEST_DATA_DIR "/scenarios/demo.json", "--module", TALLOWICK_MODULE},
                           {signalNumber});
    host.signal(signalNumber);
    // Still serving after the ignored signal had time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(exchange(host.port(), request("GET", host.port(), "/api/state?token=" + host.token()))
                  .status,
              200);
    const support::ProgramOutcome ended = host.stop(SIGTERM);
    EXPECT_EQ(ended.status, 0) << ended.errors;
  }
}

// A module that fails in a frame takes its worker with it, never the view: the frames from there
// on are blank, the page's status names the frame, and the view ends as usual. A frame that would
// paint for minutes is such a failure, named before any pixel is painted.
TEST(LiveEnding, AModuleThatFailsInAFrameIsNamedAndTheViewGoesOn) {
  const struct {
    const char* how;
    std::string said;
  } rows[] = {
      {"crash",
       "the module crashed (SIGSEGV, an invalid memory access) in the draw callback of frame 2"},
      {"paint",
       "the module went past a limit (rectangles and text that would paint 99901 canvases of 1920 "
       "x 1080, more than the 64 a frame may) in the draw callback of frame 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    const support::TempDir dir("live-crash");
    const std::string scenario = dir.write("s.json", R"({"frames": [{}, {}, {}]})").string();
    // The module fails in the draw callback of its second frame, played when the page asks.
    setenv("TALLOWICK_TEST_CRASH", "draw", 1);
    setenv("TALLOWICK_TEST_END", row.how, 1);
    support::LiveHost host(dir.path(), {scenario, "--module", MISBEHAVING_MODULE});
    unsetenv("TALLOWICK_TEST_CRASH");
    unsetenv("TALLOWICK_TEST_END");
    for (const char* frame : {"1", "3"}) {
      EXPECT_EQ(exchange(host.port(), request("GET", host.port(),
                                              "/api/frame.png?n=" + std::string(frame) +
                                                  "&token=" + host.token()))
                    .status,
                200);
    }
    const support::HttpReply state =
        exchange(host.port(), request("GET", host.port(), "/api/state?token=" + host.token()));
    EXPECT_NE(state.body.find(row.said), std::string::npos) << state.body;
    const support::ProgramOutcome outcome = host.stop();
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
  }
}

// While the module hangs in a frame, every route that does not need the module answers:
// the page, its script and the state, which says which frame the module is drawing and since when
// (frame 3, though frame 2 is still held back in the worker's batch).
// The frames asked for meanwhile wait for the module, and get its blank frame once the time limit
// has ended the worker.
TEST(LiveEnding, AHangInAFrameLeavesEveryOtherRouteAnswered) {
  const support::TempDir dir("live-hang");
  const std::string scenario = dir.write("s.json", R"({"frames": [{}, {}, {}, {}]})").string();
  setenv("TALLOWICK_TEST_CRASH", "draw", 1);
  setenv("TALLOWICK_TEST_END", "hang", 1);
  setenv("TALLOWICK_TEST_FRAME", "3", 1);
  support::LiveHost host(dir.path(),
                         {scenario, "--module", MISBEHAVING_MODULE, "--frame-timeout", "4"});
  unsetenv("TALLOWICK_TEST_CRASH");
  unsetenv("TALLOWICK_TEST_END");
  unsetenv("TALLOWICK_TEST_FRAME");
  const auto api = [&](const std::string& route) {
    return route + (route.find('?') == std::string::npos ? "?" : "&") + "token=" + host.token();
  };
  const auto asked = [&](const std::string& route) {
    return request("GET", host.port(), api(route));
  };
  HeldConnection hanging(host.port()), waiting(host.port());
  hanging.send(asked("/api/frame.png?n=3"));
  nlohmann::json busy;
  const auto waitedLong = [](const nlohmann::json& b) {
    return b.is_object() && b["seconds"].get<double>() >= 0.5;
  };
  for (int attempt = 0; attempt < 500 && !waitedLong(busy); ++attempt) {
    busy = nlohmann::json::parse(exchange(host.port(), asked("/api/state")).body)["busy"];
    if (!waitedLong(busy)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(waitedLong(busy));
  const int frame = 3;
  EXPECT_EQ(busy["frame"], frame) << busy;
  EXPECT_EQ(busy["doing"], "drawing frame 3");
  waiting.send(asked("/api/frame.trace?n=1"));
  for (const std::string route : {"/", "/live.js", "/api/state", "/api/events"}) {
    SCOPED_TRACE(route);
    if (route == "/api/events") {
      HeldConnection stream(host.port());
      stream.send(asked(route));
      EXPECT_TRUE(stream.awaitText("\"doing\":\"drawing frame " + std::to_string(frame) + "\""));
      continue;
    }
    EXPECT_EQ(exchange(host.port(), asked(route)).status, 200);
  }
  const nlohmann::json later =
      nlohmann::json::parse(exchange(host.port(), asked("/api/state")).body);
  EXPECT_EQ(later["busy"]["frame"], frame);
  EXPECT_GE(later["busy"]["seconds"].get<double>(), busy["seconds"].get<double>());
  // All of that answered while the frame still hung.
  EXPECT_TRUE(hanging.awaitText("200 OK"));
  EXPECT_TRUE(waiting.awaitText("200 OK"));
  const std::string state = exchange(host.port(), asked("/api/state")).body;
  EXPECT_NE(state.find("the module did not return within 4 seconds, the limit that --frame-timeout "
                       "sets, in the draw callback of frame 3"),
            std::string::npos)
      << state;
  EXPECT_NE(state.find("\"busy\":null"), std::string::npos) << state;
  const support::ProgramOutcome outcome = host.stop();
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
}

// A worker that fails, in a frame or as it unloads, leaves the saved settings as they were, as a
// run's failure leaves its files: status 1, and the failure said.
TEST(LiveEnding, AWorkerThatFailsLeavesTheSavedSettingsUnwritten) {
  const struct {
    const char* phase;
    std::string said;
  } rows[] = {
      {"onUnload", "the module crashed (SIGSEGV, an invalid memory access) in onUnload"},
      {"draw",
       "the module crashed (SIGSEGV, an invalid memory access) in the draw callback of frame 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.phase);
    const support::TempDir dir("live-failed");
    const std::string scenario = dir.write("s.json", R"({"frames": [{}, {}, {}]})").string();
    const std::string old = "misbehaving \"1\"\nother \"x\"\n";
    const std::filesystem::path config = dir.write("settings.cfg", old);
    setenv("TALLOWICK_TEST_CRASH", row.phase, 1);
    support::LiveHost host(dir.path(),
                           {scenario, "--module", MISBEHAVING_MODULE, "--config", config.string()});
    unsetenv("TALLOWICK_TEST_CRASH");
    ASSERT_EQ(
        exchange(host.port(), request("POST", host.port(), "/api/console?token=" + host.token(),
                                      "text/plain", "misbehaving 5"))
            .status,
        200);
    EXPECT_EQ(exchange(host.port(),
                       request("GET", host.port(), "/api/frame.png?n=3&token=" + host.token()))
                  .status,
              200);
    const support::ProgramOutcome outcome = host.stop();
    EXPECT_EQ(outcome.status, 1);
    // After the phase, where in the module's code it crashed.
    EXPECT_TRUE(outcome.errors.starts_with("tallowick-host: " + row.said)) << outcome.errors;
    EXPECT_TRUE(outcome.errors.ends_with("; the saved settings are left as they were\n"))
        << outcome.errors;
    EXPECT_EQ(support::readFile(config), old);
  }
}

// A rebuild that crashes while both builds play every frame: the status line names what changed
// and where the new build failed, and the view goes on.
TEST(LiveEnding, ARebuildThatCrashesSaysWhatChangedAndWhere) {
  const support::TempDir dir("live-rebuild-crash");
  const std::string scenario = dir.write("s.json", R"({"frames": [{}, {}, {}]})").string();
  const std::filesystem::path module = dir / "module";
  support::writeFile(module, support::readFile(TALLOWICK_MODULE));
  setenv("TALLOWICK_TEST_CRASH", "draw", 1);
  support::LiveHost host(dir.path(), {scenario, "--module", module.string()});
  unsetenv("TALLOWICK_TEST_CRASH");
  support::writeFile(module, support::readFile(MISBEHAVING_MODULE));
  const std::string state = awaitState(host, "\"loads\":2");
  EXPECT_NE(state.find(" changed; the module crashed (SIGSEGV, an invalid memory access) in the "
                       "draw callback of frame 2"),
            std::string::npos)
      << state;
  EXPECT_NE(state.find("\"statusIsError\":true"), std::string::npos) << state;
  EXPECT_EQ(exchange(host.port(),
                     request("GET", host.port(), "/api/previous.png?n=3&token=" + host.token()))
                .status,
            200);
  const support::ProgramOutcome outcome = host.stop();
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
}

}  // namespace

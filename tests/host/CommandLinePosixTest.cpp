// What a run through the shell does where only POSIX systems can arrange it: standard output
// full or closed, pictures left by an earlier run, a signal in the middle of a run.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/Files.h"
#include "support/Host.h"
#include "support/TempDir.h"

namespace {

using support::runHost;
using support::TempDir;

TEST(CommandLine, OutputThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  const std::string scenario = dir.write("s.json", "{}").string();
  const auto full = support::ProgramStreams::outputTo("/dev/full");
  const auto closed = support::ProgramStreams::noOutput();
  const struct {
    std::vector<std::string> arguments;
    support::ProgramStreams streams;
    const char* output;
  } cases[] = {
      {{"--help"}, full, "full"},
      {{"--help"}, closed, "closed"},
      {{"info", TALLOWICK_MODULE}, full, "full"},
      {{"info", TALLOWICK_MODULE}, closed, "closed"},
      {{"run", scenario, "--trace", "-"}, full, "full"},
      {{"run", scenario, "--trace", "-", "--module", TALLOWICK_MODULE}, closed, "closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + ", standard output " + c.output);
    const support::ProgramOutcome outcome = runHost(dir, c.arguments, c.streams);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.errors.find("writing to standard output failed"), std::string::npos)
        << outcome.errors;
  }
  // Standard error full too: nothing can be said, but the status still tells.
  support::ProgramStreams bothFull = full;
  bothFull.errors = "/dev/full";
  EXPECT_EQ(runHost(dir, {"--help"}, bothFull).status, 2);
}

TEST(CommandLine, PicturesOfAnEarlierRunThatThisOneDoesNotReplaceAreReported) {
  TempDir dir;
  const std::string scenario =
      dir.write("s.json", R"({"canvas": [16, 9], "frames": [{}, {}]})").string();
  const std::filesystem::path out = dir.path() / "out";
  std::filesystem::create_directory(out);
  for (const char* name : {"frame-0003.png", "frame-00001.png", "notes.txt"})
    dir.write("out/" + std::string(name), "earlier");
  const support::ProgramOutcome outcome = runHost(dir, {"run", scenario, "--png", out.string()});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(
      outcome.errors.find(out.string() + " holds 2 pictures that this run does not write (first "
                                         "frame-00001.png), left from an earlier run"),
      std::string::npos)
      << outcome.errors;
  // Reported, not removed: they are the user's files.
  EXPECT_EQ(support::readFile(out / "frame-0003.png"), "earlier");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 5);
}

// A signal sent while a run holds temporary files (the saved settings' for the whole run, a
// picture's while it is written) removes them and ends the run as the signal does.
TEST(CommandLine, ASignalMidRunLeavesNoTemporaryFileAndEndsAsTheSignalDoes) {
  std::string frames = "{}";
  for (int i = 1; i < 20000; ++i)
    frames += ", {}";
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    TempDir dir;
    const std::string scenario =
        dir.write("s.json", R"({"canvas": [32, 18], "frames": [)" + frames + "]}").string();
    const std::string config = dir.write("a.cfg", "tlwPosX \"30\"\n").string();
    const std::string png = (dir.path() / "out").string();
    const char* argv[] = {
        support::hostProgram(), "run",     scenario.c_str(), "--png", png.c_str(), "--config",
        config.c_str(),         "--quiet", nullptr};
    // The signals take their default action in the host whatever the test runner does with them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
      sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, support::hostProgram(), nullptr, &attributes,
                          const_cast<char* const*>(argv), environ),
              0);
    posix_spawnattr_destroy(&attributes);
    // Mid-run: once the first picture is in place, and long before the last.
    int status = 0;
    while (!std::filesystem::exists(dir.path() / "out" / "frame-00001.png")) {
      ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the run ended before its first picture";
      std::this_thread::yield();
    }
    ASSERT_EQ(kill(child, signalNumber), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal, status " << status;
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_EQ(support::readFile(config), "tlwPosX \"30\"\n");
    for (const std::filesystem::path& folder : {dir.path(), dir.path() / "out"}) {
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
      }
    }
  }
}

}  // namespace

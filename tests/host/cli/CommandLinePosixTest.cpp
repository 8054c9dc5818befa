// What a run does where only POSIX systems can arrange it: standard output full, closed or
// appended to, pictures left by an earlier run, a signal in the middle of a run.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Files.h"
#include "support/Host.h"
#include "support/TempDir.h"

namespace {

using support::ProgramOutcome;
using support::ProgramStreams;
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

// A signal sent while a run holds temporary files (the saved settings' for the whole run, the
// pictures' until the end) removes them and ends the run as the signal does; SIGKILL cannot be
// caught, and the next run into the folder removes what it left.
TEST(CommandLine, ASignalMidRunLeavesNoTemporaryFileAndEndsAsTheSignalDoes) {
  std::string frames = "{}";
  for (int i = 1; i < 20000; ++i)
    frames += ", {}";
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGKILL}) {
    SCOPED_TRACE(strsignal(signalNumber));
    TempDir dir;
    const std::string scenario =
        dir.write("s.json", R"({"canvas": [32, 18], "frames": [)" + frames + "]}").string();
    const std::string config = dir.write("a.cfg", "tlwPosX \"30\"\n").string();
    const std::filesystem::path out = dir.path() / "out";
    support::RunningProgram host = support::startHost(
        dir, {"run", scenario, "--png", out.string(), "--config", config, "--quiet"});
    // Mid-run: once the first pictures are written aside, and long before the last.
    while (!std::filesystem::exists(out) || support::hiddenNames(out).size() < 2) {
      ASSERT_FALSE(host.ended()) << "the run ended before its first picture";
      std::this_thread::yield();
    }
    host.signal(signalNumber);
    const ProgramOutcome ended = host.wait();
    ASSERT_NE(ended.signal, 0) << "the run ended before the signal, status " << ended.status;
    EXPECT_EQ(ended.signal, signalNumber);
    EXPECT_EQ(support::readFile(config), "tlwPosX \"30\"\n");
    EXPECT_FALSE(std::filesystem::exists(out / "frame-00001.png")) << "put in place before the end";
    if (signalNumber == SIGKILL) {
      const std::size_t left =
          support::hiddenNames(out).size() + support::hiddenNames(dir.path()).size();
      ASSERT_GT(left, 0u);
      const std::string small = dir.write("small.json", R"({"canvas": [16, 9]})").string();
      const ProgramOutcome again =
          runHost(dir, {"run", small, "--png", out.string(), "--config", config, "--quiet"});
      EXPECT_EQ(again.status, 0) << again.errors;
      EXPECT_NE(again.errors.find("removed " + std::to_string(left) +
                                  " temporary files left by runs that ended early"),
                std::string::npos)
          << again.errors;
    }
    EXPECT_EQ(support::hiddenNames(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(support::hiddenNames(out), std::vector<std::string>{});
  }
}

// Streams are written where they are, as they are: appended to where the shell appends, never
// replaced; a file that standard input or output is, is an input or output like any other; and an
// empty path names nothing, not even the default module.
TEST(CommandLine, StreamsAndEmptyPathsAreTakenForWhatTheyAre) {
  TempDir dir;
  const std::string scenario = dir.write("s.json", R"({"frames": [{}]})").string();
  const std::string log = (dir.path() / "log.txt").string();
  const struct {
    std::vector<std::string> arguments;
    ProgramStreams streams;
    int status;
    std::string said;  // on standard error, or in the log
  } cases[] = {
      {{"run", scenario, "--quiet", "--trace", "/dev/stdout"},
       ProgramStreams::appendingTo(log),
       0,
       "first\nframe 1"},
      {{"run", scenario, "--quiet", "--trace", "/proc/self/fd/1"},
       ProgramStreams::appendingTo(log),
       0,
       "first\nframe 1"},
      {{"run", "-", "--quiet", "--trace", scenario},
       ProgramStreams::inputFrom(scenario),
       2,
       "the trace would overwrite the scenario (standard input)"},
      {{"run", scenario, "--quiet", "--trace", "-"},
       ProgramStreams::appendingTo(scenario),
       2,
       "the trace would overwrite the scenario"},
      {{"run", scenario, "--quiet", "--png", "/dev/stdout"}, {}, 2, "it is a stream"},
      {{"run", scenario, "--quiet", "--trace", "/dev/null"}, {}, 0, "first\n"},
      {{"run", scenario, "--quiet", "--module", ""},
       {},
       2,
       "--module needs a path, got an empty one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    support::writeFile(log, "first\n");
    const std::string before = support::readFile(scenario);
    const ProgramOutcome outcome = runHost(dir, c.arguments, c.streams);
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    const std::string where = c.status == 0 ? support::readFile(log) : outcome.errors;
    EXPECT_NE(where.find(c.said), std::string::npos) << where;
    EXPECT_EQ(support::readFile(scenario), before);
  }
}

}  // namespace

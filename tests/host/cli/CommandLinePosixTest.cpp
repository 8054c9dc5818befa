// What a run does where only POSIX systems can arrange it: standard output full, closed or
// appended to, pictures left by an earlier run, a signal in the middle of a run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Files.h"
#include "support/Host.h"
#include "support/SkipUnlessCi.h"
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
  // A run that committed its files stands, though its summary could not be said.
  const std::string trace = (dir.path() / "t.trace").string();
  const ProgramOutcome committed =
      runHost(dir, {"run", scenario, "--trace", trace}, ProgramStreams::errorsTo("/dev/full"));
  EXPECT_EQ(committed.status, 0);
  EXPECT_TRUE(std::filesystem::exists(trace));
  // A closed standard input is named as such, not read as an empty scenario.
  const ProgramOutcome closedInput = support::runProgram(
      "/bin/sh", {"-c", std::string("exec \"$0\" run - <&-"), support::hostProgram()}, dir.path());
  EXPECT_EQ(closedInput.status, 2);
  EXPECT_NE(closedInput.errors.find("standard input: cannot read the scenario: standard input is "
                                    "closed"),
            std::string::npos)
      << closedInput.errors;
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

// How many files and folders the staging folders in `folder` hold: one for each output staged.
std::size_t stagedFiles(const std::filesystem::path& folder) {
  std::size_t staged = 0;
  for (const std::string& name : support::hiddenNames(folder)) {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(folder / name, error), end;
         !error && entry != end; entry.increment(error))
      ++staged;
  }
  return staged;
}

// A signal sent while a run has staged its files (the pictures, as each is drawn) ends the run
// as the signal does, and leaves nothing: the handler removes the staging folder, and the picture
// folder arrives only at the commit. SIGKILL, which runs no handler, leaves the staging folder
// alone, for the next run to remove.
TEST(CommandLine, ASignalMidRunLeavesNoStagingFolderAndEndsAsTheSignalDoes) {
  std::string frames = "{}";
  for (int i = 1; i < 5000; ++i)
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
    // Mid-run: once the first pictures are staged, and long before the last.
    while (stagedFiles(dir.path()) < 40) {
      ASSERT_FALSE(host.ended()) << "the run ended before its first picture";
      std::this_thread::yield();
    }
    host.signal(signalNumber);
    const ProgramOutcome ended = host.wait();
    ASSERT_NE(ended.signal, 0) << "the run ended before the signal, status " << ended.status;
    EXPECT_EQ(ended.signal, signalNumber);
    EXPECT_EQ(support::readFile(config), "tlwPosX \"30\"\n");
    EXPECT_FALSE(std::filesystem::exists(out)) << "a folder made before the commit";
    EXPECT_EQ(support::hiddenNames(dir.path()).size(), signalNumber == SIGKILL ? 1u : 0u);
  }
}

// Streams are written where they are, as they are: appended to where the shell appends, never
// replaced; a file that standard input or output is, is an input or output like any other; and an
// empty path names nothing, not even the default module.
TEST(CommandLine, StreamsAndEmptyPathsAreTakenForWhatTheyAre) {
  TempDir dir;
  const std::string scenario = dir.write("s.json", R"({"frames": [{}]})").string();
  const std::string log = (dir.path() / "log.txt").string();
  const std::string stdoutLink = (dir.path() / "out-link").string();
  std::filesystem::create_symlink("/dev/stdout", stdoutLink);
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
      // However the system's descriptor links are spelled or reached.
      {{"run", scenario, "--quiet", "--trace", "/dev//stdout"},
       ProgramStreams::appendingTo(log),
       0,
       "first\nframe 1"},
      {{"run", scenario, "--quiet", "--trace", "/dev/./stdout"},
       ProgramStreams::appendingTo(log),
       0,
       "first\nframe 1"},
      {{"run", scenario, "--quiet", "--trace", "//dev/stdout"},
       ProgramStreams::appendingTo(log),
       0,
       "first\nframe 1"},
      {{"run", scenario, "--quiet", "--trace", "/dev/fd//1"},
       ProgramStreams::appendingTo(log),
       0,
       "first\nframe 1"},
      {{"run", scenario, "--quiet", "--trace", "/proc/thread-self/fd/1"},
       ProgramStreams::appendingTo(log),
       0,
       "first\nframe 1"},
      {{"run", scenario, "--quiet", "--trace", stdoutLink},
       ProgramStreams::appendingTo(log),
       0,
       "first\nframe 1"},
      {{"run", scenario, "--quiet", "--trace", log},
       ProgramStreams::appendingTo(log),
       2,
       "the trace and standard output are one file"},
      {{"run", scenario, "--quiet", "--png", "/dev//stdout"}, {}, 2, "it is a stream"},
      // A closed standard output, which the host holds with the null device, is no stream.
      {{"run", scenario, "--quiet", "--trace", "/dev//stdout"},
       ProgramStreams::noOutput(),
       2,
       "it is not open for writing"},
      // `-` is descriptor 1, as /dev/stdout is: found before the first frame alike.
      {{"run", scenario, "--quiet", "--trace", "-"},
       ProgramStreams::appendingTo(log),
       0,
       "first\nframe 1"},
      {{"run", scenario, "--quiet", "--trace", "-"},
       ProgramStreams::noOutput(),
       2,
       "-: cannot write the trace: it is not open for writing"},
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
       "--module needs a module file, got an empty one"},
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

// A FIFO named by its path is refused before the first frame: opening it would wait for a
// reader, and a FIFO given as a descriptor is written in place.
TEST(CommandLine, AFifoIsWrittenOnlyAsADescriptor) {
  TempDir dir;
  const std::string scenario = dir.write("s.json", R"({"frames": [{}]})").string();
  const std::filesystem::path fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ProgramOutcome refused =
      runHost(dir, {"run", scenario, "--quiet", "--trace", fifo.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find(fifo.string() + ": cannot write the trace there: it is a FIFO"),
            std::string::npos)
      << refused.errors;
  EXPECT_EQ(support::hiddenNames(dir.path()), std::vector<std::string>{});
}

// The module is loaded from a private copy: a build that writes a new module over the file
// during a run (in place, as cp does) changes nothing for that run.
TEST(CommandLine, AModuleRebuiltDuringARunChangesNothingForIt) {
  std::string frames = "{}";
  for (int i = 1; i < 3000; ++i)
    frames += ", {}";
  TempDir dir;
  const std::string scenario =
      dir.write("s.json", R"({"canvas": [32, 18], "frames": [)" + frames + "]}").string();
  const std::filesystem::path module = dir.path() / "m.so";
  std::filesystem::copy_file(TALLOWICK_MODULE, module);
  support::RunningProgram host =
      support::startHost(dir, {"run", scenario, "--module", module.string(), "--png",
                               (dir.path() / "out").string(), "--quiet"});
  while (stagedFiles(dir.path()) < 40) {
    ASSERT_FALSE(host.ended()) << "the run ended before its first picture";
    std::this_thread::yield();
  }
  // Overwritten in place, as a build copying its output over it would.
  support::writeFile(module, std::string(std::filesystem::file_size(module), '\0'));
  const ProgramOutcome ended = host.wait();
  EXPECT_EQ(ended.status, 0) << ended.errors;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "frame-3000.png"));
}

// An ordinary user's run in a folder shared by all (as /tmp), as the second user beside root:
// its staging folders work without privilege, and the run's files and
// folders are that user's.
TEST(CommandLine, AnOrdinaryUserWritesInASharedFolder) {
  if (geteuid() != 0) TALLOWICK_SKIP_UNLESS_CI("running as another user takes root");
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::filesystem::path shared = dir.path() / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::filesystem::path scenario = dir.write("s.json", R"({"frames": [{}, {}]})");
  ASSERT_EQ(chmod(scenario.c_str(), 0644), 0);
  const std::vector<std::string> asNobody = {"--reuid=nobody",
                                             "--regid=nogroup",
                                             "--clear-groups",
                                             support::hostProgram(),
                                             "run",
                                             scenario.string(),
                                             "--trace",
                                             (shared / "t.trace").string(),
                                             "--png",
                                             (shared / "pics" / "deep").string(),
                                             "--quiet"};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const ProgramOutcome outcome = support::runProgram("/usr/bin/setpriv", asNobody, dir.path());
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
  }
  struct stat status {};
  ASSERT_EQ(stat((shared / "pics" / "deep" / "frame-0002.png").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  ASSERT_EQ(stat((shared / "pics").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_NE(support::readFile(shared / "t.trace").find("frame 2"), std::string::npos);
  EXPECT_EQ(support::hiddenNames(shared), std::vector<std::string>{});
}

// A folder an ordinary user may not write in is refused before the first frame, naming why, and
// no staging folder is made in it or anywhere: root would write there, so the user runs it.
TEST(CommandLine, AFolderTheUserMayNotWriteInIsRefusedBeforeAnythingIsMade) {
  if (geteuid() != 0) TALLOWICK_SKIP_UNLESS_CI("running as another user takes root");
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::filesystem::path scenario = dir.write("s.json", R"({"frames": [{}]})");
  ASSERT_EQ(chmod(scenario.c_str(), 0644), 0);
  std::filesystem::create_directory(dir.path() / "theirs");
  ASSERT_EQ(chmod((dir.path() / "theirs").c_str(), 0755), 0);
  const ProgramOutcome outcome = support::runProgram(
      "/usr/bin/setpriv",
      {"--reuid=nobody", "--regid=nogroup", "--clear-groups", support::hostProgram(), "run",
       scenario.string(), "--quiet", "--trace", (dir.path() / "theirs" / "t.trace").string(),
       "--png", (dir.path() / "theirs" / "pics").string()},
      dir.path());
  EXPECT_EQ(outcome.status, 2) << outcome.errors;
  EXPECT_NE(outcome.errors.find(": cannot write the trace in " + (dir.path() / "theirs").string() +
                                ": Permission denied"),
            std::string::npos)
      << outcome.errors;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "theirs"), {}), 0);
  EXPECT_EQ(support::hiddenNames(dir.path()), std::vector<std::string>{});
}

// A descriptor the shell gives the host is a stream however it is named, a pipe too:
// `--trace >(wc -l)`, or `--trace /dev/fd/3 3>&1 | cat` here.
TEST(CommandLine, APipeGivenAsADescriptorIsWrittenInPlace) {
  TempDir dir;
  const std::string scenario = dir.write("s.json", R"({"frames": [{}, {}]})").string();
  const ProgramOutcome piped =
      support::runProgram("/bin/sh",
                          {"-c", "\"$0\" run \"$1\" --quiet --trace /dev/fd/3 3>&1 | cat",
                           support::hostProgram(), scenario},
                          dir.path());
  EXPECT_EQ(piped.status, 0) << piped.errors;
  EXPECT_NE(piped.output.find("frame 2"), std::string::npos) << piped.output;
  EXPECT_EQ(support::hiddenNames(dir.path()), std::vector<std::string>{});
}

// A run holds no output open to its end: however many pictures it writes, a low limit on open
// files is enough.
TEST(CommandLine, ARunOfManyPicturesNeedsFewOpenFiles) {
  TempDir dir;
  std::string frames = "{}";
  for (int i = 1; i < 60; ++i)
    frames += ", {}";
  const std::string scenario =
      dir.write("s.json", R"({"canvas": [16, 9], "frames": [)" + frames + "]}").string();
  const std::string out = (dir.path() / "out").string();
  const struct {
    const char* label;
    const char* limit;
    std::vector<std::string> outputs;
    int status;
    const char* said;
  } cases[] = {
      {"three files under a limit of 17",
       "ulimit -n 17",
       {"--trace", (dir.path() / "t.trace").string(), "--sheet",
        (dir.path() / "sheet.png").string(), "--config", (dir.path() / "a.cfg").string()},
       0,
       ""},
      {"60 pictures, the hard limit higher", "ulimit -Sn 16", {"--png", out}, 0, ""},
      {"60 pictures, the hard limit 16", "ulimit -n 16", {"--png", out}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(out);
    std::vector<std::string> arguments = {"-c",
                                          std::string(c.limit) + " && exec \"$0\" \"$@\"",
                                          support::hostProgram(),
                                          "run",
                                          scenario,
                                          "--quiet"};
    arguments.insert(arguments.end(), c.outputs.begin(), c.outputs.end());
    const ProgramOutcome outcome = support::runProgram("/bin/sh", arguments, dir.path());
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    EXPECT_NE(outcome.errors.find(c.said), std::string::npos) << outcome.errors;
    EXPECT_EQ(std::filesystem::exists(std::filesystem::path(out) / "frame-0060.png"),
              c.status == 0 && c.outputs.front() == "--png");
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "sheet.png"));
}

// A path holding a line end or an escape sequence is shown with those bytes as \xHH in every
// kind of message that names it, so that nothing in a file's name acts on the terminal: the
// summary, the notes, scenario and settings errors and warnings, and the files' own refusals;
// and so is a scenario's own text.
TEST(CommandLine, ControlBytesInAPathNeverReachTheTerminalRaw) {
  TempDir dir;
  const std::filesystem::path odd = dir.path() / "es\x1b[31mc\nape";
  const std::string shown = dir.path().string() + "/es\\x1B[31mc\\x0Aape";
  std::filesystem::create_directories(odd / "pics");
  const auto file = [&](const char* name, std::string_view content) {
    support::writeFile(odd / name, content);
    return (odd / name).string();
  };
  const std::string scenario =
      file("s.json", R"({"canvas": [16, 9], "players": [{"name": "A"}], "frames": [{}, {}]})");
  file("warn.json", R"({"teams": [{"fontColor": [0.5, 255, 0, 1]}]})");
  file("bad.json", "{");
  file("key.json", R"({"settings": {"tlw\u001b[31m\nX": 1}})");
  file("bad.cfg", "tlwPosY 5\n");
  file("value.cfg", "tlwPosX \"left\"\n");
  file("other.cfg", "otherPluginSetting \"1\"\n");
  file("linked.cfg", "");
  std::filesystem::create_hard_link(odd / "linked.cfg", odd / "linked-too.cfg");
  file("pics/frame-0009.png", "earlier");
  file("bad.png", "not a picture");
  const auto in = [&](const char* name) { return (odd / name).string(); };
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {"the summary",
       {"run", scenario, "--trace", in("t.trace"), "--sheet", in("sheet.png"), "--config",
        in("a.cfg")},
       0,
       {"trace in " + shown + "/t.trace; sheet in " + shown + "/sheet.png; saved settings in " +
        shown + "/a.cfg\n"}},
      {"pictures of an earlier run",
       {"run", scenario, "--png", in("pics")},
       0,
       {"note: " + shown + "/pics holds 1 picture", "2 pictures in " + shown + "/pics ("}},
      {"settings with other names",
       {"run", scenario, "--config", in("linked.cfg")},
       0,
       {"note: " + shown + "/linked.cfg had 2 names"}},
      {"a second scenario",
       {"run", scenario, in("more.json")},
       2,
       {"got another: " + shown + "/more.json\n"}},
      {"a scenario that is no JSON",
       {"run", in("bad.json")},
       2,
       {shown + "/bad.json: not valid JSON"}},
      {"a setting the scenario names",
       {"run", in("key.json")},
       2,
       {shown + "/key.json: settings.tlw\\x1B[31m\\x0AX: the plug-in registered no setting named "
                "\"tlw\\x1B[31m\\x0AX\""}},
      {"a scenario warning",
       {"run", in("warn.json")},
       0,
       {"warning: " + shown + "/warn.json: teams[0].fontColor[1]"}},
      {"a scenario that is not there",
       {"run", in("none.json")},
       2,
       {shown + "/none.json: cannot open the scenario"}},
      {"a settings line without quotes",
       {"run", scenario, "--config", in("bad.cfg")},
       2,
       {shown + "/bad.cfg:1: tlwPosY"}},
      {"a setting that is no number",
       {"run", scenario, "--config", in("value.cfg")},
       2,
       {shown + "/value.cfg:1: the value of"}},
      {"settings of another plug-in",
       {"run", scenario, "--config", in("other.cfg")},
       0,
       {"note: " + shown + "/other.cfg names none of the plug-in's settings"}},
      {"two outputs that are one file",
       {"run", scenario, "--trace", in("x.png"), "--sheet", in("x.png")},
       2,
       {shown + "/x.png: the sheet and the trace (" + shown + "/x.png) are one file"}},
      {"an output over an input",
       {"run", scenario, "--trace", in("s.json")},
       2,
       {shown + "/s.json: the trace would overwrite the scenario (" + shown + "/s.json)"}},
      {"an output in no folder",
       {"run", scenario, "--trace", in("none/t.trace")},
       2,
       {shown + "/none/t.trace: cannot write the trace in " + shown + "/none: "}},
      {"a background that is no picture",
       {"run", scenario, "--png", in("out"), "--background", in("bad.png")},
       2,
       {shown + "/bad.png: "}},
      {"diff's scenario",
       {"diff", TALLOWICK_MODULE, TALLOWICK_MODULE, in("bad.json")},
       2,
       {shown + "/bad.json: not valid JSON"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ProgramOutcome outcome = runHost(dir, c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    for (const std::string& said : c.said)
      EXPECT_NE(outcome.errors.find(said), std::string::npos) << outcome.errors;
    for (const char c : outcome.errors) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << "raw byte " << int(byte);
    }
  }
}

}  // namespace

// Where the system makes no sandbox (bubblewrap missing, or refusing as it does where user
// namespaces are not allowed), a run says so in one line and plays; --sandbox=require refuses
// before the first frame, --sandbox=off plays without a word; --version says which it is.
TEST(CommandLine, WhereNoSandboxCanBeMadeTheRunSaysSoOrRefuses) {
  TempDir dir;
  const std::string scenario = dir.write("s.json", R"({"frames": [{}]})").string();
  const std::filesystem::path missing = dir / "missing";
  const std::filesystem::path refusing = dir / "refusing";
  std::filesystem::create_directories(missing);
  std::filesystem::create_directories(refusing);
  const std::filesystem::path fake =
      dir.write("refusing/bwrap",
                "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  const std::string note =
      "tallowick-host: note: the module plays without a sandbox, able to "
      "reach everything the user can: ";
  const std::string why[] = {
      "bubblewrap (bwrap) is not installed (Debian's package bubblewrap: scripts/deps.sh base "
      "installs it)",
      "bubblewrap cannot make one here (No permissions to create new namespace); it needs user "
      "namespaces, which the system refuses"};
  const std::filesystem::path folders[] = {missing, refusing};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i]);
    ProgramStreams streams;
    streams.environment = {{"PATH", folders[i].string()}};
    const auto run = [&](std::vector<std::string> more) {
      std::vector<std::string> arguments = {"run", scenario, "--quiet", "--module",
                                            TALLOWICK_MODULE};
      arguments.insert(arguments.end(), more.begin(), more.end());
      return runHost(dir, arguments, streams);
    };
    const ProgramOutcome played = run({});
    EXPECT_EQ(played.status, 0) << played.errors;
    EXPECT_EQ(played.errors.rfind(note + why[i], 0), 0u) << played.errors;
    EXPECT_EQ(std::count(played.errors.begin(), played.errors.end(), '\n'), 1) << played.errors;
    const ProgramOutcome refused = run({"--sandbox=require"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.errors.rfind("tallowick-host: --sandbox=require: this machine makes no "
                                   "sandbox for the module: " +
                                       why[i],
                                   0),
              0u)
        << refused.errors;
    const ProgramOutcome quiet = run({"--sandbox", "off"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.errors, "");
    const ProgramOutcome version = runHost(dir, {"--version"}, streams);
    EXPECT_NE(version.output.find("sandbox: none, the module plays as the user: " + why[i]),
              std::string::npos)
        << version.output;
  }
  // Here, where the tests run sandboxed.
  const ProgramOutcome version = runHost(dir, {"--version"});
  if (version.output.find("sandbox: bubblewrap") == std::string::npos)
    TALLOWICK_SKIP_UNLESS_CI("no sandbox here: " + version.output);
  const ProgramOutcome required =
      runHost(dir, {"run", scenario, "--quiet", "--module", TALLOWICK_MODULE, "--sandbox=require"});
  EXPECT_EQ(required.status, 0);
  EXPECT_EQ(required.errors, "");
}

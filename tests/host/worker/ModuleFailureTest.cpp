// What a module can do to a run, played through the misbehaving module: fail it, named with its
// phase and frame, and nothing more. Each row runs `run` with a trace, pictures and saved settings
// to write over old ones, and checks the status, the message and that every output is as it was,
// or, where the worker ended cleanly, all new.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/scenario/Scenario.h"
#include "host/worker/ModuleWorker.h"
#include "host/worker/Sandbox.h"
#include "support/Files.h"
#include "support/Host.h"
#include "support/SkipUnlessCi.h"
#include "support/TempDir.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using support::readFile;
using support::TempDir;

const std::string kLeft = "; the run's files are left as they were\n";

// A crash's message without where it says the crash happened (", at misbehaving_module.so+0x2607:
// ...", which CrashPlaceTest.cpp checks), and that place.
std::string withoutPlace(const std::string& errors, std::string* place = nullptr) {
  const std::size_t at = errors.find(", at ");
  const std::size_t end = errors.find("; ", at);
  if (at == std::string::npos || end == std::string::npos) return errors;
  if (place != nullptr) *place = errors.substr(at, end - at);
  return errors.substr(0, at) + errors.substr(end);
}
// Three frames, the first setting the module's setting, which a run then saves.
constexpr const char* kScenario = R"({"frames": [{"settings": {"misbehaving": 3}}, {}, {}]})";
const std::string kOldConfig = "misbehaving \"1\"\nother \"1\"\n";

// A folder with a scenario of three frames and old outputs for a run to replace.
struct RunFolder {
  TempDir dir{"misbehaving"};
  std::filesystem::path scenario = dir.write("s.json", kScenario);
  std::filesystem::path trace = dir.write("t.trace", "old trace\n");
  std::filesystem::path config = dir.write("a.cfg", kOldConfig);
  std::filesystem::path pictures = dir / "p";

  RunFolder() {
    std::filesystem::create_directory(pictures);
    support::writeFile(pictures / "frame-0001.png", "old picture");
  }

  std::vector<std::string> arguments(const std::string& frameTimeout = "2.5",
                                     const std::vector<std::string>& more = {}) const {
    std::vector<std::string> all = {
        "run",     pathText(scenario), "--module",        MISBEHAVING_MODULE,
        "--trace", pathText(trace),    "--config",        pathText(config),
        "--png",   pathText(pictures), "--frame-timeout", frameTimeout};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }

  support::ProgramOutcome run(
      const std::string& phase, const std::string& how, const std::string& frame = "2",
      const std::vector<std::pair<std::string, std::string>>& more = {}) const {
    support::ProgramStreams streams;
    streams.environment = {{"TALLOWICK_TEST_CRASH", phase},
                           {"TALLOWICK_TEST_END", how},
                           {"TALLOWICK_TEST_FRAME", frame}};
    streams.environment.insert(streams.environment.end(), more.begin(), more.end());
    return support::runHost(dir, arguments(), streams);
  }

  void expectUnchanged() const {
    EXPECT_EQ(readFile(trace), "old trace\n");
    EXPECT_EQ(readFile(config), kOldConfig);
    EXPECT_EQ(readFile(pictures / "frame-0001.png"), "old picture");
    EXPECT_FALSE(std::filesystem::exists(pictures / "frame-0002.png"));
    EXPECT_EQ(support::hiddenNames(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(support::hiddenNames(pictures), std::vector<std::string>{});
  }

  void expectAllNew() const {
    EXPECT_EQ(readFile(trace), cleanTrace());
    EXPECT_EQ(readFile(config), "misbehaving \"3\"\nother \"1\"\n");
    EXPECT_NE(readFile(pictures / "frame-0001.png"), "old picture");
    EXPECT_TRUE(std::filesystem::is_regular_file(pictures / "frame-0003.png"));
  }

  // What the module draws when it behaves: a rectangle a frame.
  static std::string cleanTrace() {
    static const std::string trace = [] {
      const TempDir clean("clean-run");
      const std::filesystem::path scenario = clean.write("s.json", kScenario);
      const support::ProgramOutcome outcome = support::runHost(
          clean, {"run", pathText(scenario), "--module", MISBEHAVING_MODULE, "--trace", "-"});
      EXPECT_EQ(outcome.status, 0) << outcome.errors;
      return outcome.output;
    }();
    return trace;
  }
};

const struct {
  const char* phase;
  const char* said;
} kPhases[] = {
    {"loading", "while loading it"},
    {"getPlugin", "in getPlugin"},
    {"onLoad", "in onLoad"},
    {"draw", "in the draw callback of frame 2"},
    {"onUnload", "in onUnload"},
    {"deleteMe", "in deleteMe"},
    {"unloading", "while unloading it"},
};

#if defined(_WIN32)
const std::string kModulePlace = ", at misbehaving_module.dll+0x";
#else
const std::string kModulePlace = ", at misbehaving_module.so+0x";
#endif

// Every way of ending its process, in every phase: the run fails with status 1, names what the
// module did and where, and changes no file.
TEST(ModuleFailure, AModuleThatEndsItsProcessFailsTheRunNamingThePhase) {
  const struct {
    const char* how;
    std::string said;       // before the phase
    bool inModule = false;  // the crash is at the module's own instruction
  } endings[] = {
    {"crash", "the module crashed (SIGSEGV, an invalid memory access)"},
    {"exit", "the module ended its process (exit status 0)"},
    {"abort", "the module crashed (SIGABRT, an abort)"},
#if defined(_WIN32)
    {"ExitProcess", "the module ended its process (exit status 0)"},
    {"access", "the module crashed (EXCEPTION_ACCESS_VIOLATION, an invalid memory access)", true},
    {"divide", "the module crashed (EXCEPTION_INT_DIVIDE_BY_ZERO, an integer division by zero)",
     true},
    {"overflow", "the module crashed (EXCEPTION_STACK_OVERFLOW, the stack ran out)", true},
#else
    {"access", "the module crashed (SIGSEGV, an invalid memory access)", true},
    {"divide", "the module crashed (SIGFPE, an arithmetic error)", true},
    {"overflow", "the module crashed (SIGSEGV, an invalid memory access)", true},
#endif
    {"hang", "the module did not return within 2.5 seconds, the limit that --frame-timeout sets,"},
  };
  for (const auto& ending : endings) {
    for (const auto& phase : kPhases) {
      SCOPED_TRACE(std::string(ending.how) + " " + phase.phase);
      const RunFolder folder;
      const support::ProgramOutcome outcome = folder.run(phase.phase, ending.how);
      EXPECT_EQ(outcome.status, 1);
      std::string place;
      EXPECT_EQ(withoutPlace(outcome.errors, &place),
                "tallowick-host: " + ending.said + " " + phase.said + kLeft);
      // A fault of the processor's is at the module's own instruction.
      EXPECT_TRUE(!ending.inModule || place.starts_with(kModulePlace)) << outcome.errors;
      folder.expectUnchanged();
    }
  }
}

// The worker sends frames in batches: a module that fails long after the last one it sent, however
// it ends (with no handler run, or never returning), is named in the frame it was in.
TEST(ModuleFailure, AFrameFarFromTheLastOneSentIsNamed) {
  const struct {
    const char* how;
    std::string said;   // before the phase
    std::string after;  // after it
  } endings[] = {
    {"crash", "the module crashed (SIGSEGV, an invalid memory access)", ""},
    {"exit", "the module ended its process (exit status 0)", ""},
#if defined(_WIN32)
    {"ExitProcess", "the module ended its process (exit status 0)", ""},
#else
    {"_exit", "the module ended its process (exit status 0)", ""},
#endif
    {"throw", "the module threw an exception", ": thrown on purpose"},
    {"hang", "the module did not return within 2.5 seconds, the limit that --frame-timeout sets,",
     ""},
  };
  std::string frames = R"({"frames": [{})";
  for (int i = 1; i < 300; ++i)
    frames += ", {}";
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.how);
    const RunFolder folder;
    support::writeFile(folder.scenario, frames + "]}");
    const support::ProgramOutcome outcome = folder.run("draw", ending.how, "250");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(withoutPlace(outcome.errors), "tallowick-host: " + ending.said +
                                                " in the draw callback of frame 250" +
                                                ending.after + kLeft);
    folder.expectUnchanged();
  }
}

// Sets an environment variable for the workers this process starts, and unsets it at the end.
struct Environment {
  Environment(const char* name, const char* value) : name(name) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
  }
  ~Environment() {
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
  }
  const char* name;
};

// The frames a module drew before it failed reach the host (the live view shows them), whatever
// batch they waited in; the failure comes with the frame it happened in.
TEST(ModuleFailure, TheFramesDrawnBeforeAFailureReachTheHost) {
  const Scenario scenario = parseScenario(R"({"frames": [)" +
                                              [] {
                                                std::string frames = "{}";
                                                for (int i = 1; i < 300; ++i)
                                                  frames += ", {}";
                                                return frames;
                                              }() +
                                              "]}",
                                          "s.json");
  const Environment phase("TALLOWICK_TEST_CRASH", "draw");
  const Environment frame("TALLOWICK_TEST_FRAME", "250");
  for (const char* how : {"crash", "exit", "hang"}) {
    SCOPED_TRACE(how);
    const Environment ending("TALLOWICK_TEST_END", how);
    ModuleWorker module(MISBEHAVING_MODULE, readFile(MISBEHAVING_MODULE),
                        {.program = support::hostProgram(),
                         .frameTimeout = std::chrono::milliseconds(500),
                         .failureSuffix = {},
                         .tools = {}});
    module.start({});
    module.play(scenario);
    pluginsdk::sim::DrawList list;
    for (int i = 1; i < 250; ++i) {
      module.nextFrame(list);
      ASSERT_EQ(list.calls().size(), 1u) << "frame " << i;
      EXPECT_EQ(list.calls()[0].end.X, i);
    }
    try {
      module.nextFrame(list);
      ADD_FAILURE() << "frame 250 came";
    } catch (const HostError& error) {
      EXPECT_NE(std::string(error.what()).find(" in the draw callback of frame 250"),
                std::string::npos)
          << error.what();
    }
  }
}

// A C++ exception out of the module's code is named with the phase, what it said included where
// the host can read it: an exception out of a static constructor or destructor too.
TEST(ModuleFailure, AModuleThatThrowsFailsTheRunNamingThePhase) {
  for (const auto& phase : kPhases) {
    SCOPED_TRACE(phase.phase);
    const RunFolder folder;
    const support::ProgramOutcome outcome = folder.run(phase.phase, "throw");
    EXPECT_EQ(outcome.status, 1);
    std::string said = "tallowick-host: the module threw an exception " + std::string(phase.said) +
                       ": thrown on purpose" + kLeft;
#if defined(_WIN32)
    // The module carries its own C++ runtime: the system's loader catches an exception out of a
    // static constructor, and the runtime ends one out of a static destructor, having its say.
    if (phase.phase == std::string("loading") || phase.phase == std::string("unloading"))
      said = "tallowick-host: the module threw an exception " + std::string(phase.said) + kLeft;
    if (phase.phase == std::string("unloading")) {
      said =
          "terminate called after throwing an instance of 'std::runtime_error'\n"
          "  what():  thrown on purpose\n" +
          said;
    }
#endif
    EXPECT_EQ(outcome.errors, said);
    folder.expectUnchanged();
  }
}

// What a module does inside its own process stays there: its working folder, its umask, what it
// writes or closes, a child it forks. The run commits as with a module that behaves.
TEST(ModuleFailure, WhatAModuleDoesToItsOwnProcessLeavesTheRunAlone) {
  const char* const hows[] = {
    "print",
    "closeout",
    "chdir",
#if !defined(_WIN32)
    "umask",
    "fork",
    "forkexit",
#endif
  };
  for (const char* how : hows) {
    for (const char* phase : {"onLoad", "draw"}) {
      SCOPED_TRACE(std::string(how) + " " + phase);
      const RunFolder folder;
      const support::ProgramOutcome outcome = folder.run(phase, how);
      EXPECT_EQ(outcome.status, 0) << outcome.errors;
      folder.expectAllNew();
      // What the module printed goes to standard error, never into a trace on standard output.
      if (how == std::string("print")) {
        EXPECT_NE(outcome.errors.find("printed by the module\n"), std::string::npos);
      }
#if !defined(_WIN32)
      if (how == std::string("umask")) {
        const mode_t mask = umask(022);
        umask(mask);
        struct stat made {};
        ASSERT_EQ(stat((folder.pictures / "frame-0003.png").c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 0777, 0666 & ~mask);
      }
#endif
    }
  }
}

// A trace on standard output holds the trace alone, whatever the module writes or closes.
TEST(ModuleFailure, ATraceOnStandardOutputHoldsNothingOfTheModule) {
  for (const char* how : {"print", "closeout"}) {
    SCOPED_TRACE(how);
    const TempDir dir("misbehaving-stdout");
    const std::filesystem::path scenario = dir.write("s.json", kScenario);
    support::ProgramStreams streams;
    streams.environment = {{"TALLOWICK_TEST_CRASH", "draw"}, {"TALLOWICK_TEST_END", how}};
    const support::ProgramOutcome outcome =
        support::runHost(dir,
                         {"run", pathText(scenario), "--module", MISBEHAVING_MODULE, "--trace", "-",
                          "--png", pathText(dir / "p")},
                         streams);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.output, RunFolder::cleanTrace());
  }
}

// Relative outputs are the user's folder's, whatever folder the module moves to.
TEST(ModuleFailure, RelativeOutputsStayWhereTheUserMeantThem) {
  const TempDir dir("misbehaving-chdir");
  const std::filesystem::path scenario = dir.write("s.json", R"({"frames": [{}, {}]})");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  support::ProgramStreams streams;
  streams.environment = {{"TALLOWICK_TEST_CRASH", "onLoad"}, {"TALLOWICK_TEST_END", "chdir"}};
  const support::ProgramOutcome outcome = support::runHost(
      dir, {"run", "s.json", "--module", MISBEHAVING_MODULE, "--trace", "t.trace"}, streams);
  std::filesystem::current_path(before);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "t.trace"));
  EXPECT_NE(readFile(scenario), readFile(dir / "t.trace"));
}

// A thread the module leaves running may crash its process after the module is unloaded: the run
// then fails, changing nothing; or the worker ends first, and the run commits.
TEST(ModuleFailure, AThreadLeftRunningAtUnloadFailsTheRunOrNothing) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const RunFolder folder;
    const support::ProgramOutcome outcome = folder.run("onLoad", "thread");
    if (outcome.status == 0) {
      folder.expectAllNew();
      continue;
    }
    EXPECT_EQ(outcome.status, 1);
#if defined(_WIN32)
    const std::string crash = "(EXCEPTION_ACCESS_VIOLATION, an invalid memory access)";
#else
    const std::string crash = "(SIGSEGV, an invalid memory access)";
#endif
    // As the module's code goes, or after: the thread's next call decides.
    const std::string said = "tallowick-host: the module crashed " + crash;
    const std::string message = withoutPlace(outcome.errors);
    EXPECT_TRUE(message == said + " while unloading it" + kLeft ||
                message == said + " after unloading it" + kLeft)
        << outcome.errors;
    folder.expectUnchanged();
  }
}

#if !defined(_WIN32)
// A module that takes more memory than the limit is named with the limit and the phase; one that
// cannot even be loaded under the limit is told how to lift it. (On Windows the job holds the
// limit; Wine does not enforce it.)
TEST(ModuleFailure, AModuleOverTheMemoryLimitFailsTheRunNamingIt) {
  if (workerMemoryLimit() == 0)
    GTEST_SKIP() << "this host sets no memory limit (AddressSanitizer's shadow memory needs none)";
  const struct {
    std::vector<std::string> options;
    const char* phase;
    std::string said;
  } rows[] = {
      {{},
       "draw",
       "the module ran out of memory (the limit of 2048 MiB that --memory-limit sets) in the draw "
       "callback of frame 2"},
      {{"--memory-limit", "512"},
       "onLoad",
       "the module ran out of memory (the limit of 512 MiB that --memory-limit sets) in onLoad"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.phase);
    const RunFolder folder;
    support::ProgramStreams streams;
    streams.environment = {{"TALLOWICK_TEST_CRASH", row.phase}, {"TALLOWICK_TEST_END", "hog"}};
    const support::ProgramOutcome outcome =
        support::runHost(folder.dir, folder.arguments("2.5", row.options), streams);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "tallowick-host: " + row.said + kLeft);
    folder.expectUnchanged();
  }
  const RunFolder folder;
  const support::ProgramOutcome tiny =
      support::runHost(folder.dir, folder.arguments("2.5", {"--memory-limit", "1"}));
  EXPECT_EQ(tiny.status, 1);
  EXPECT_NE(tiny.errors.find("--memory-limit 0"), std::string::npos) << tiny.errors;
  folder.expectUnchanged();
}

// A memory control group of its own for one test, of `mib` MiB and no swap, removed with it: a
// machine that has less memory than a worker may take. Its folder is empty where this machine lets
// the test make none, and `why` says why.
class MemoryGroup {
 public:
  MemoryGroup(const TempDir& dir, unsigned mib) {
    // The test's own group, in the memory hierarchy (cgroup v1) or the unified one (v2).
    std::ifstream groups("/proc/self/cgroup");
    std::filesystem::path own;
    bool unified = true;
    for (std::string line; std::getline(groups, line);) {
      const std::size_t first = line.find(':'), second = line.find(':', first + 1);
      const std::string controllers = line.substr(first + 1, second - first - 1);
      if (controllers == "memory" || (controllers.empty() && unified && own.empty())) {
        unified = controllers.empty();
        own = (unified ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory") + line.substr(second + 1);
      }
    }
    const std::filesystem::path made = own / ("tallowick-" + dir.path().filename().string());
    const std::string bytes = std::to_string(std::uint64_t{mib} << 20);
    std::error_code error;
    if (own.empty() || !std::filesystem::create_directory(made, error)) {
      why = "no memory control group can be made here (" + pathText(own) + ": " +
            (error ? error.message() : "no memory controller") + ")";
      return;
    }
    folder = made;
    const bool limited = unified ? write("memory.max", bytes) && write("memory.swap.max", "0")
                                 : write("memory.limit_in_bytes", bytes);
    if (!unified) write("memory.memsw.limit_in_bytes", bytes);  // where swap is counted
    if (!limited) why = "the memory control group " + pathText(folder) + " takes no limit";
  }
  ~MemoryGroup() {
    // Empty once every process in it has been reaped; the system may take a moment to see it.
    for (int attempt = 0; !folder.empty() && attempt < 100; ++attempt) {
      if (rmdir(folder.c_str()) == 0 || errno == ENOENT) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The host, started in the group.
  support::ProgramOutcome runHost(const TempDir& dir, const std::vector<std::string>& arguments,
                                  const support::ProgramStreams& streams) const {
    std::vector<std::string> command = {"-c", "echo $$ > \"$0/cgroup.procs\" && exec \"$@\"",
                                        pathText(folder), pathText(support::hostProgram())};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return support::runProgram("/bin/sh", command, dir.path(), streams);
  }

  std::filesystem::path folder;
  std::string why;

 private:
  bool write(const char* name, const std::string& value) const {
    std::ofstream file(folder / name);
    return static_cast<bool>(file << value << std::flush);
  }
};

// A module that the system ends for lack of memory (the machine, or a control group it runs in,
// has less than the limit allows) is named so, sandboxed or not, and not as a bare SIGKILL.
TEST(ModuleFailure, AModuleTheSystemEndsForLackOfMemoryIsNamedSo) {
  const std::uint32_t limit = workerMemoryLimit();
  const std::string said =
      "tallowick-host: the module ran out of memory (the system's out-of-memory killer ended its "
      "process" +
      (limit == 0 ? std::string()
                  : ": the machine or its control group had less than the " +
                        std::to_string(limit) + " MiB that --memory-limit allows") +
      ") in the draw callback of frame 2" + kLeft;
  for (const char* sandbox : {"--sandbox=off", "--sandbox=require"}) {
    SCOPED_TRACE(sandbox);
    if (std::string_view(sandbox) == "--sandbox=require" && sandboxUnavailable())
      TALLOWICK_SKIP_UNLESS_CI("no sandbox here: " + *sandboxUnavailable());
    const RunFolder folder;
    const MemoryGroup group(folder.dir, 256);
    if (!group.why.empty()) GTEST_SKIP() << group.why;
    support::ProgramStreams streams;
    streams.environment = {{"TALLOWICK_TEST_CRASH", "draw"}, {"TALLOWICK_TEST_END", "fill"}};
    const support::ProgramOutcome outcome =
        group.runHost(folder.dir, folder.arguments("2.5", {sandbox}), streams);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, said);
    folder.expectUnchanged();
  }
}

// A module cannot keep a hung frame alive by writing where its worker says which phase it is in:
// the host's clock runs on what it receives.
TEST(ModuleFailure, WritingThePhaseWordDoesNotPutOffTheLimit) {
  const RunFolder folder;
  const support::ProgramOutcome outcome = folder.run("draw", "flipword");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(
      outcome.errors.rfind("tallowick-host: the module did not return within 2.5 seconds, the "
                           "limit that --frame-timeout sets, ",
                           0),
      0u)
      << outcome.errors;
  EXPECT_NE(outcome.errors.find("the draw callback of frame 2"), std::string::npos)
      << outcome.errors;
  folder.expectUnchanged();
}
#endif

// A frame of more canvas calls than a frame may make is refused, named; so is one that would make
// the host paint for minutes, before any pixel is painted.
TEST(ModuleFailure, AFrameOverTheLimitFailsTheRun) {
  const struct {
    const char* how;
    std::string limit;
  } floods[] = {
      {"flood", "100002 canvas calls in one frame, more than the 100000 a frame may make"},
      {"paint",
       "rectangles and text that would paint 99901 canvases of 1920 x 1080, more than the 64 a "
       "frame may"},
  };
  for (const auto& flood : floods) {
    SCOPED_TRACE(flood.how);
    const RunFolder folder;
    const support::ProgramOutcome outcome = folder.run("draw", flood.how);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "tallowick-host: the module went past a limit (" + flood.limit +
                                  ") in the draw callback of frame 2" + kLeft);
    folder.expectUnchanged();
  }
}

// The painting budget is the painter's: a run that paints nothing takes such a frame as drawn.
TEST(ModuleFailure, APaintingFloodIsTracedWhereNothingIsPainted) {
  const RunFolder folder;
  support::ProgramStreams streams;
  streams.environment = {{"TALLOWICK_TEST_CRASH", "draw"}, {"TALLOWICK_TEST_END", "paint"}};
  const support::ProgramOutcome outcome =
      support::runHost(folder.dir,
                       {"run", pathText(folder.scenario), "--module", MISBEHAVING_MODULE, "--trace",
                        pathText(folder.trace)},
                       streams);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  const std::string trace = readFile(folder.trace);
  std::size_t whole = 0;
  for (std::size_t at = trace.find("\nDrawRect 0 0 1920 1080\n"); at != std::string::npos;
       at = trace.find("\nDrawRect 0 0 1920 1080\n", at + 1))
    ++whole;
  EXPECT_EQ(whole, 99'900u);
}

// A reader of the host's standard error that is slow (here one that reads after 3 s, past the frame
// time limit of 1 s) holds up a module that prints: that time is the reader's, and the run commits.
TEST(ModuleFailure, ASlowReaderOfTheHostsStandardErrorIsNotTheModules) {
  const RunFolder folder;
  support::ProgramStreams streams;
  streams.errorsReadAfter = std::chrono::seconds(3);
  streams.environment = {{"TALLOWICK_TEST_CRASH", "draw"}, {"TALLOWICK_TEST_END", "printmuch"}};
  const support::ProgramOutcome outcome =
      support::runHost(folder.dir, folder.arguments("1"), streams);
  const std::string printed(std::size_t{1} << 20, '.');
  const std::size_t at = outcome.errors.find(printed);
  ASSERT_NE(at, std::string::npos)
      << outcome.errors.size() << " bytes, ending: "
      << outcome.errors.substr(outcome.errors.size() -
                               std::min<std::size_t>(outcome.errors.size(), 512));
  EXPECT_EQ(outcome.status, 0) << outcome.errors.substr(0, at)
                               << outcome.errors.substr(at + printed.size());
  folder.expectAllNew();
}

#if !defined(_WIN32)
// A module that reaches past its process, as a hostile build would: in its sandbox it writes no
// file of the user's by any path, reaches no process of the host's, and leaves no process behind.
// Each row runs with the module's environment marked, and the user's other file named for it.
TEST(ModuleFailure, AModuleInItsSandboxReachesNothingOfTheUsers) {
  if (sandboxUnavailable()) TALLOWICK_SKIP_UNLESS_CI("no sandbox here: " + *sandboxUnavailable());
  const struct {
    const char* how;
    const char* phase;
    int status;
    std::optional<std::string> said;  // how standard error begins, where it is the host's alone
  } rows[] = {
      {"writefiles", "draw", 1,
       "tallowick-host: the module crashed (SIGSEGV, an invalid memory access) in the draw "
       "callback of frame 2"},
      {"procfds", "onUnload", 0, std::nullopt},
      {"signalhost", "draw", 0, std::nullopt},
      {"grandchild", "draw", 0, std::nullopt},
      {"helper", "draw", 0, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    const RunFolder folder;
    const std::filesystem::path other = folder.dir.write("other.txt", "the user's\n");
    const std::string mark = support::newMark();
    const support::ProgramOutcome outcome = folder.run(
        row.phase, row.how, "2",
        {{"TALLOWICK_TEST_MARK", mark},
         {"TALLOWICK_TEST_TARGETS",
          pathText(folder.trace) + ":" + pathText(folder.config) + ":" + pathText(other)}});
    EXPECT_EQ(outcome.status, row.status) << outcome.errors;
    // The crash's place follows where the module has symbols.
    if (row.said) {
      EXPECT_EQ(outcome.errors.rfind(mark + " misbehaves\n" + *row.said, 0), 0u) << outcome.errors;
      EXPECT_TRUE(outcome.errors.ends_with(kLeft)) << outcome.errors;
    }
    // Whatever it left would have run a second by now, and is gone with the worker.
    EXPECT_EQ(support::processesLeftMarked(mark), std::vector<int>{});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (row.status == 0) {
      folder.expectAllNew();
    } else {
      folder.expectUnchanged();
    }
    EXPECT_EQ(readFile(other), "the user's\n");
  }
}

// Outside the sandbox a process that the module started may hold the channel after the worker
// ended: it is named as such, never as the worker not ending its process.
TEST(ModuleFailure, AProcessLeftHoldingTheChannelIsNamed) {
  const RunFolder folder;
  const std::string mark = support::newMark();
  support::ProgramStreams streams;
  streams.environment = {{"TALLOWICK_TEST_CRASH", "onUnload"},
                         {"TALLOWICK_TEST_END", "forkhold"},
                         {"TALLOWICK_TEST_MARK", mark}};
  const support::ProgramOutcome outcome =
      support::runHost(folder.dir, folder.arguments("2.5", {"--sandbox=off"}), streams);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors, mark +
                                " misbehaves\ntallowick-host: the module left a process of its "
                                "own holding the channel to the host as its worker ended, after "
                                "unloading it" +
                                kLeft);
  folder.expectUnchanged();
  for (const int left : support::processesMarked(mark))
    kill(left, SIGKILL);
}

// The user's signal ends the run as the user meant, whatever handlers the module installed in its
// own process; the worker does not outlive the host, nor does a child the module left spinning
// (that row needs the sandbox, whose namespace's first process takes the child with it).
TEST(ModuleFailure, TheUsersSignalEndsTheRunAndTheWorker) {
  const struct {
    const char* how;
    int signalNumber;
  } rows[] = {
      {"signals", SIGINT}, {"signals", SIGTERM}, {"signals", SIGHUP}, {"spinchild", SIGINT}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.how) + " " + std::to_string(row.signalNumber));
    if (std::string_view(row.how) == "spinchild" && sandboxUnavailable())
      TALLOWICK_SKIP_UNLESS_CI("no sandbox here: " + *sandboxUnavailable());
    const RunFolder folder;
    const std::string mark = support::newMark();
    support::ProgramStreams streams;
    streams.environment = {{"TALLOWICK_TEST_CRASH", "draw"},
                           {"TALLOWICK_TEST_END", row.how},
                           {"TALLOWICK_TEST_MARK", mark}};
    support::RunningProgram host = support::startHost(folder.dir, folder.arguments("0"), streams);
    ASSERT_TRUE(host.waitForErrors(mark + " misbehaves"));
    host.signal(row.signalNumber);
    const support::ProgramOutcome outcome = host.wait();
    EXPECT_EQ(outcome.signal, row.signalNumber) << outcome.errors;
    folder.expectUnchanged();
    EXPECT_EQ(support::processesLeftMarked(mark), std::vector<int>{})
        << "the worker outlived its host";
  }
}
#endif

}  // namespace

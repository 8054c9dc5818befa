// The host program's exit status, messages and files, run as a user runs it.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/PathText.h"
#include "support/Files.h"
#include "support/Host.h"
#include "support/TempDir.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using support::runHost;
using support::TempDir;

// A wrong call is a row of the table in tests/host/cli/CMakeLists.txt; here, a settings file
// that is wrong inside.
TEST(CommandLine, ABadSettingsFileExitsWithStatusTwoAndNamesItsLine) {
  TempDir dir;
  const std::string scenario =
      pathText(dir.write("s.json", R"({"players": [{"name": "A"}], "cars": [{"player": 0}]})"));
  const std::string badConfig = pathText(dir.write("bad.cfg", "tlwPosX \"1\"\ntlwPosY 5\n"));
  const support::ProgramOutcome outcome = runHost(dir, {"run", scenario, "--config", badConfig});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.errors.find(badConfig + ":2: the value is not in double"), std::string::npos)
      << outcome.errors;
}

// `--help` anywhere after a command shows that command's part of the usage, on standard output
// with status 0, whatever else the line holds; `--help` alone shows every command.
TEST(CommandLine, EveryCommandTakesHelpAndTheHostItsVersion) {
  TempDir dir;
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
  } cases[] = {
      {{"--help"}, {"usage:", "host info", "host run", "host live", "--version"}, {}},
      {{"help"}, {"host info", "host run", "host live"}, {}},
      {{"info", "--help"}, {"usage:\n  tallowick-host info [MODULE]"}, {"host run", "host live"}},
      {{"run", "--help"}, {"usage:\n  tallowick-host run SCENARIO"}, {"host info", "host live"}},
      {{"live", "-h"}, {"usage:\n  tallowick-host live SCENARIO"}, {"host info", "host run"}},
      {{"run", "x.json", "--png", "--help"}, {"tallowick-host run SCENARIO"}, {"host live"}},
      {{"--version"}, {"tallowick-host " TALLOWICK_VERSION_TEXT "\n"}, {"usage"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const support::ProgramOutcome outcome = runHost(dir, c.arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    for (const std::string& text : c.shown)
      EXPECT_NE(outcome.output.find(text), std::string::npos) << outcome.output;
    for (const std::string& text : c.notShown)
      EXPECT_EQ(outcome.output.find(text), std::string::npos) << outcome.output;
  }
}

// A run refused before anything is made: a scenario of no frames makes no picture folder and no
// sheet, and a folder that does not exist is made for no file but the pictures.
TEST(CommandLine, ARefusedRunMakesNothing) {
  TempDir dir;
  const std::string noFrames = pathText(dir.write("none.json", R"({"frames": []})"));
  const std::string oneFrame = pathText(dir.write("one.json", "{}"));
  const std::filesystem::path pictures = dir.path() / "pictures";
  const std::filesystem::path missing = dir.path() / "missing";
  const struct {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"run", noFrames, "--png", pathText(pictures), "--sheet", pathText(dir.path() / "s.png")},
       "none.json: \"frames\" is empty: nothing to play"},
      {{"run", oneFrame, "--png", pathText(pictures), "--sheet", pathText(missing / "s.png")},
       pathText(missing / "s.png") + ": cannot write the sheet in " + pathText(missing) +
           ": the folder does not exist and is not made; make it first"},
      {{"run", oneFrame, "--png", pathText(pictures), "--trace", pathText(missing / "t.trace")},
       pathText(missing / "t.trace") + ": cannot write the trace in " + pathText(missing) +
           ": the folder does not exist and is not made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const support::ProgramOutcome outcome = runHost(dir, c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.errors.find(c.said), std::string::npos) << outcome.errors;
    EXPECT_FALSE(std::filesystem::exists(pictures));
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "s.png"));
  }
}

// Every path on the command line in a folder named with accented and CJK characters: the module,
// the scenario, the trace and the saved settings; and the messages name such paths as they were
// given.
TEST(CommandLine, PathsOutsideAsciiAreFollowedAndNamedAsGiven) {
  TempDir dir;
  const std::filesystem::path folder = support::makeNonAsciiFolder(dir.path());
  const std::filesystem::path module = folder / std::filesystem::path(TALLOWICK_MODULE).filename();
  std::filesystem::copy_file(TALLOWICK_MODULE, module);
  const std::string scenario = R"({"players": [{"name": "A"}], "cars": [{"player": 0}],
                                   "camera": {"follows": 0}, "frames": [{}, {}]})";
  const std::filesystem::path scenarioFile = folder / "scenario.json";
  support::writeFile(scenarioFile, scenario);
  const std::filesystem::path config = folder / "tallowick.cfg";
  support::writeFile(config, "tlwPosX \"30\"\n");

  // The same run from an ASCII folder, its trace on standard output.
  const std::filesystem::path plain = dir.write("scenario.json", scenario);
  const std::filesystem::path plainConfig = dir.write("tallowick.cfg", "tlwPosX \"30\"\n");
  const support::ProgramOutcome expected =
      runHost(dir, {"run", pathText(plain), "--config", pathText(plainConfig), "--trace", "-"});
  ASSERT_EQ(expected.status, 0) << expected.errors;
  ASSERT_NE(expected.output.find("DrawRect 479 "), std::string::npos) << expected.output;

  const std::filesystem::path trace = folder / "frames.trace";
  const support::ProgramOutcome run =
      runHost(dir, {"run", pathText(scenarioFile), "--module", pathText(module), "--config",
                    pathText(config), "--trace", pathText(trace)});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors,
            "tallowick-host: 2 frames played, the box drawn in 2 of them\n"
            "tallowick-host: trace in " +
                pathText(trace) + "; saved settings in " + pathText(config) + "\n");
  EXPECT_EQ(support::readFile(trace), expected.output);
  EXPECT_EQ(support::readFile(config), support::readFile(plainConfig));
  EXPECT_NE(support::readFile(config).find("tlwShowStats"), std::string::npos);

  const support::ProgramOutcome info = runHost(dir, {"info", pathText(module)});
  EXPECT_EQ(info.status, 0) << info.errors;
  EXPECT_EQ(info.output.rfind("export record\n", 0), 0u) << info.output;

  const std::string missing = pathText(folder / "missing.json");
  const support::ProgramOutcome refused = runHost(dir, {"run", missing});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.errors, "tallowick-host: " + missing +
                                ": cannot open the scenario: No such file or directory\n");
}

// Without pictures, what a run played and where its trace went; with --quiet, nothing.
TEST(CommandLine, ARunSaysWhatItPlayedAndWroteUnlessQuiet) {
  TempDir dir;
  const std::string scenario = pathText(
      dir.write("s.json",
                R"({"canvas": [64, 36], "players": [{"name": "A"}], "cars": [{"player": 0}],
          "camera": {"follows": 0}, "frames": [{}, {"settings": {"tlwShowStats": 0}}]})"));
  const std::string trace = pathText(dir.path() / "t.trace");
  const std::string config = pathText(dir.write("a.cfg", ""));
  const std::string played = "tallowick-host: 2 frames played, the box drawn in 1 of them\n";
  const struct {
    std::vector<std::string> arguments;
    std::string errors;
  } cases[] = {
      {{"run", scenario},
       played +
           "tallowick-host: nothing written (--trace, --png and --sheet keep what was drawn)\n"},
      {{"run", scenario, "--trace", trace}, played + "tallowick-host: trace in " + trace + "\n"},
      {{"run", scenario, "--trace", "-"}, played + "tallowick-host: trace in standard output\n"},
      {{"run", scenario, "--trace", trace, "--quiet"}, ""},
      {{"run", scenario, "--config", config},
       played + "tallowick-host: saved settings in " + config + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const support::ProgramOutcome outcome = runHost(dir, c.arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, c.errors);
  }
}

// A colour on the 0 to 255 scale is played as it is, with a warning naming its JSON path, even
// with --quiet; a run that draws no box says why.
TEST(CommandLine, AColourOutside0To1IsWarnedAboutAndTheRunGoesOn) {
  TempDir dir;
  const std::string scenario = pathText(dir.write(
      "s.json", R"({"teams": [{"fontColor": [0.5, 255, 0, 1]}], "players": [{"name": "A"}],
          "camera": {"follows": 0}, "frames": [{}, {"cars": [{"player": 0}]}]})"));
  const std::string warning =
      "tallowick-host: warning: " + scenario +
      ": teams[0].fontColor[1]: 255 is outside 0 to 1, the scale of a colour component (1 is "
      "full); the box draws it as 1 of 255\n";
  const support::ProgramOutcome quiet = runHost(dir, {"run", scenario, "--trace", "-", "--quiet"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.errors, warning);
  EXPECT_NE(quiet.output.find("SetColor 127 1 0 255"), std::string::npos) << quiet.output;

  const std::string none = pathText(dir.write(
      "none.json", R"({"teams": [{"fontColor": [0.5, 255, 0, 1]}], "players": [{"name": "A"}],
          "camera": {"follows": 0}})"));
  const support::ProgramOutcome nothing = runHost(dir, {"run", none});
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.errors,
            "tallowick-host: warning: " + none +
                ": teams[0].fontColor[1]: 255 is outside 0 to 1, the scale of a colour "
                "component (1 is full); the box draws it as 1 of 255\n"
                "tallowick-host: 1 frame played, the box drawn in 0 of them: in frame 1 the "
                "watched player, players[0] \"A\", drives none of the cars\n"
                "tallowick-host: nothing written (--trace, --png and --sheet keep what was "
                "drawn)\n");
}

TEST(CommandLine, InfoWithoutAModuleDescribesTheOneBesideTheHost) {
  TempDir dir;
  const support::ProgramOutcome beside = runHost(dir, {"info"});
  const support::ProgramOutcome named = runHost(dir, {"info", TALLOWICK_MODULE});
  EXPECT_EQ(beside.status, 0) << beside.errors;
  EXPECT_NE(beside.output.find("export record"), std::string::npos);
  EXPECT_EQ(beside.output, named.output);
}

// The host, the module and the SDK library copied into a folder of the test's own, so that a run
// that wrongly wrote over one damages only the copy.
TEST(CommandLine, NoOutputIsWrittenOverTheLibrariesTheHostLoaded) {
  TempDir dir;
  for (const std::filesystem::path& file :
       {support::hostProgram(), pathFromText(TALLOWICK_MODULE), pathFromText(TALLOWICK_SDK)}) {
    std::filesystem::copy_file(file, dir.path() / file.filename());
  }
  const std::filesystem::path host = dir.path() / support::hostProgram().filename();
  const std::filesystem::path module =
      dir.path() / std::filesystem::path(TALLOWICK_MODULE).filename();
  const std::filesystem::path sdk = dir.path() / std::filesystem::path(TALLOWICK_SDK).filename();
  const std::string scenario = dir.write("s.json", "{}").string();
  const struct {
    std::filesystem::path trace;
    const char* overwritten;
  } cases[] = {{module, "the module"}, {sdk, "the SDK library"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overwritten);
    const std::string before = support::readFile(c.trace);
    const support::ProgramOutcome outcome =
        runHost(dir, {"run", scenario, "--quiet", "--trace", pathText(c.trace)}, {}, host);
    EXPECT_EQ(outcome.status, 2) << outcome.errors;
    EXPECT_NE(outcome.errors.find("the trace would overwrite " + std::string(c.overwritten)),
              std::string::npos)
        << outcome.errors;
    EXPECT_TRUE(support::readFile(c.trace) == before);
  }
}

// Where the host is in the module's code for each phase that the crashing module can end in, as
// the host's one line says it.
const struct {
  const char* phase;
  const char* said;
} kModulePhases[] = {
    {"loading", "while loading it"},
    {"getPlugin", "in getPlugin"},
    {"onLoad", "in onLoad"},
    {"draw", "in the draw callback of frame 2"},
    {"onUnload", "in onUnload"},
    {"deleteMe", "in deleteMe"},
    {"unloading", "while unloading it"},
};

// Runs the crashing module, which ends where `phase` says and as `how` says, with a trace and the
// saved settings to write; neither may be touched, and no temporary may be left.
support::ProgramOutcome runEndingModule(const char* phase, const char* how) {
  TempDir dir;
  const std::string scenario = dir.write("s.json", R"({"frames": [{}, {}]})").string();
  const std::string config = dir.write("a.cfg", "other \"1\"\n").string();
  support::ProgramStreams streams;
  streams.environment = {{"TALLOWICK_TEST_CRASH", phase}, {"TALLOWICK_TEST_END", how}};
  const support::ProgramOutcome outcome =
      runHost(dir,
              {"run", scenario, "--module", CRASHING_MODULE, "--trace",
               pathText(dir.path() / "t.trace"), "--config", config},
              streams);
  EXPECT_EQ(support::hiddenNames(dir.path()), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "t.trace"));
  EXPECT_EQ(support::readFile(config), "other \"1\"\n");
  return outcome;
}

// A module that crashes is reported in one line naming where, the run's files are left as they
// were (its temporaries vanish with it), and the host ends as the crash ends a program: with its
// signal, or on Windows with the C runtime's status for it.
TEST(CommandLine, AModuleThatCrashesIsNamedWithWhereItCrashed) {
  for (const auto& phase : kModulePhases) {
    SCOPED_TRACE(phase.phase);
    const support::ProgramOutcome outcome = runEndingModule(phase.phase, "crash");
#if defined(_WIN32)
    EXPECT_EQ(outcome.status, 3);
#else
    EXPECT_EQ(outcome.signal, SIGSEGV);
#endif
    const std::string said = "the module crashed (SIGSEGV, an invalid memory access) ";
    EXPECT_EQ(outcome.errors,
              "tallowick-host: " + said + phase.said + "; the run's files are left as they were\n");
  }
}

// A module that ends the process with exit() (or on Windows ExitProcess) or lets a C++ exception
// out is named the same way, with the phase and the frame, and the run fails as for a bad module
// with nothing placed: an exception out of a static constructor or destructor too, which ends in
// terminate rather than in the host's catch.
TEST(CommandLine, AModuleThatExitsOrThrowsIsNamedWithWhere) {
  const std::string ended = "; the run's files are left as they were";
  const struct {
    const char* how;
    const char* phase;
    std::string said;
  } cases[] = {
#if !defined(_WIN32)
    {"exit", "getPlugin", "the module ended the process (exit) in getPlugin" + ended},
    {"exit", "draw", "the module ended the process (exit) in the draw callback of frame 2" + ended},
    {"exit", "onUnload", "the module ended the process (exit) in onUnload" + ended},
#endif
#if defined(_WIN32)
    // The system's loader catches it, and the host cannot read an object of the module's runtime.
    {"throw", "loading", "the module threw an exception while loading it"},
#else
    {"throw", "loading", "the module threw an exception while loading it: thrown on purpose"},
#endif
    {"throw", "getPlugin", "the module threw an exception in getPlugin: thrown on purpose"},
    {"throw", "onLoad", "the module threw an exception in onLoad: thrown on purpose"},
    {"throw", "draw",
     "the module threw an exception in the draw callback of frame 2: thrown on purpose"},
    {"throw", "onUnload", "the module threw an exception in onUnload: thrown on purpose"},
    {"throw", "deleteMe", "the module threw an exception in deleteMe: thrown on purpose"},
#if defined(_WIN32)
    // The module's runtime says what the exception said as it aborts (below).
    {"throw", "unloading", "the module threw an exception while unloading it"},
#else
    {"throw", "unloading", "the module threw an exception while unloading it: thrown on purpose"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + c.phase);
    const support::ProgramOutcome outcome = runEndingModule(c.phase, c.how);
    EXPECT_EQ(outcome.status, 1);
    std::string said = "tallowick-host: " + c.said + "\n";
#if defined(_WIN32)
    // On Windows the module carries its own C++ runtime, which has its say first as it ends an
    // exception out of a static destructor.
    if (c.phase == std::string("unloading")) {
      said =
          "terminate called after throwing an instance of 'std::runtime_error'\n"
          "  what():  thrown on purpose\n" +
          said;
    }
#endif
    EXPECT_EQ(outcome.errors, said);
  }
}

#if defined(_WIN32)
// On Windows the host hears of exit() and of ExitProcess in every phase, loading and unloading
// included, where the system's loader runs the module's code.
TEST(CommandLine, AModuleThatEndsTheProcessIsNamedInEveryPhase) {
  for (const char* how : {"exit", "ExitProcess"}) {
    for (const auto& phase : kModulePhases) {
      SCOPED_TRACE(std::string(how) + " " + phase.phase);
      const support::ProgramOutcome outcome = runEndingModule(phase.phase, how);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.errors, "tallowick-host: the module ended the process (" +
                                    std::string(how) + ") " + phase.said +
                                    "; the run's files are left as they were\n");
    }
  }
}
#endif

// A fault of the processor's in the module's code, in every phase, is named with the phase: on
// Windows by the exception's name (never a bare number, nor swallowed by the loader), ending the
// host with its code; elsewhere by its signal, ending the host with that signal.
TEST(CommandLine, AModuleThatFaultsIsNamedInEveryPhase) {
  const struct {
    const char* how;
    const char* said;
#if defined(_WIN32)
    DWORD code;
  } faults[] = {
    {"access", "EXCEPTION_ACCESS_VIOLATION, an invalid memory access", EXCEPTION_ACCESS_VIOLATION},
    {"divide", "EXCEPTION_INT_DIVIDE_BY_ZERO, an integer division by zero",
     EXCEPTION_INT_DIVIDE_BY_ZERO},
    {"overflow", "EXCEPTION_STACK_OVERFLOW, the stack ran out", EXCEPTION_STACK_OVERFLOW},
#else
    int signal;
  } faults[] = {
      {"access", "SIGSEGV, an invalid memory access", SIGSEGV},
      {"divide", "SIGFPE, an arithmetic error", SIGFPE},
      {"overflow", "SIGSEGV, an invalid memory access", SIGSEGV},
#endif
  };
  for (const auto& fault : faults) {
    for (const auto& phase : kModulePhases) {
      SCOPED_TRACE(std::string(fault.how) + " " + phase.phase);
      const support::ProgramOutcome outcome = runEndingModule(phase.phase, fault.how);
#if defined(_WIN32)
      EXPECT_EQ(static_cast<DWORD>(outcome.status), fault.code);
#else
      EXPECT_EQ(outcome.signal, fault.signal);
#endif
      EXPECT_EQ(outcome.errors, "tallowick-host: the module crashed (" + std::string(fault.said) +
                                    ") " + phase.said +
                                    "; the run's files are left as they were\n");
    }
  }
}

TEST(CommandLine, ADashReadsTheScenarioFromStandardInput) {
  TempDir dir;
  const std::filesystem::path scenario = dir.write(
      "s.json",
      R"({"players": [{"name": "A"}], "cars": [{"player": 0}], "camera": {"follows": 0}})");
  const support::ProgramOutcome fromFile =
      runHost(dir, {"run", pathText(scenario), "--trace", "-", "--quiet"});
  const support::ProgramOutcome fromInput = runHost(dir, {"run", "-", "--trace", "-", "--quiet"},
                                                    support::ProgramStreams::inputFrom(scenario));
  EXPECT_EQ(fromInput.status, 0) << fromInput.errors;
  EXPECT_NE(fromInput.output.find("DrawString \"A\""), std::string::npos);
  EXPECT_EQ(fromInput.output, fromFile.output);

  // A mistake is named as standard input's.
  const std::filesystem::path bad = dir.write("bad.json", R"({"canvas": "wide"})");
  const support::ProgramOutcome badInput =
      runHost(dir, {"run", "-", "--trace", "-"}, support::ProgramStreams::inputFrom(bad));
  EXPECT_EQ(badInput.status, 2);
  EXPECT_NE(badInput.errors.find("standard input: canvas: "), std::string::npos) << badInput.errors;
}

}  // namespace

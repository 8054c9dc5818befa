// The host program's exit status, messages and files, run as a user runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/PathText.h"
#include "support/Files.h"
#include "support/Host.h"
#include "support/TempDir.h"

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
  EXPECT_NE(outcome.errors.find(badConfig + ":2: tlwPosY: the value is not in double"),
            std::string::npos)
      << outcome.errors;
}

// `--help` anywhere after a command shows that command's part of the usage, on standard output
// with status 0, whatever else the line holds; `--help` alone shows every command.
TEST(CommandLine, EveryCommandTakesHelpAndTheHostItsVersion) {
  TempDir dir;
  // The rows share one folder, as none of them plays a run or writes a file.
  const struct {
    std::vector<std::string> arguments;
    // Texts with "usage:" and a line break pin the command to the first line of the usage, so a
    // longer text that merely contains it does not pass.
    std::vector<std::string> shown;
    // Shows that the other commands' parts are left out. The row with `--png --help` has the flag
    // where a folder's name is due, and a scenario that does not exist: help must win over both.
    std::vector<std::string> notShown;
  } cases[] = {
      {{"--help"}, {"usage:", "host info", "host run", "host live", "host diff", "--version"}, {}},
      {{"help"}, {"host info", "host run", "host live"}, {}},
      {{"info", "--help"}, {"usage:\n  tallowick-host info [MODULE]"}, {"host run", "host live"}},
      {{"run", "--help"}, {"usage:\n  tallowick-host run SCENARIO"}, {"host info", "host live"}},
      {{"live", "-h"}, {"usage:\n  tallowick-host live SCENARIO"}, {"host info", "host run"}},
      {{"diff", "--help"},
       {"usage:\n  tallowick-host diff OLD NEW SCENARIO.json...", "not as run"},
       {"host run", "host live"}},
      {{"run", "x.json", "--png", "--help"}, {"tallowick-host run SCENARIO"}, {"host live"}},
      {{"--version"}, {"tallowick-host " TALLOWICK_VERSION_TEXT "\n"}, {"usage"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const support::ProgramOutcome outcome = runHost(dir, c.arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    // Help that was asked for is no error, so it goes to standard output and nothing is said here.
    EXPECT_EQ(outcome.errors, "");
    for (const std::string& text : c.shown)
      EXPECT_NE(outcome.output.find(text), std::string::npos) << outcome.output;
    for (const std::string& text : c.notShown)
      EXPECT_EQ(outcome.output.find(text), std::string::npos) << outcome.output;
  }
}

// The usage is written from the table of options, each help wrapped beside its option's name:
// no line of it wider than a terminal of 100 columns, none ending in blanks.
TEST(CommandLine, TheUsageFitsIn100Columns) {
  TempDir dir;
  for (const char* command : {"info", "run", "live", "diff"}) {
    SCOPED_TRACE(command);
    const support::ProgramOutcome outcome = runHost(dir, {command, "--help"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    std::istringstream lines(outcome.output);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 100u) << line;
      EXPECT_FALSE(line.ends_with(' ')) << line;
    }
  }
}

// A run refused before anything is made: a scenario of no frames makes no picture folder and no
// sheet, and a folder that does not exist is made for no file but the pictures.
TEST(CommandLine, ARefusedRunMakesNothing) {
  TempDir dir;
  // An empty list of frames is refused, unlike a missing one.
  const std::string noFrames = pathText(dir.write("none.json", R"({"frames": []})"));
  // With no "frames" this plays one frame, so the two rows that use it are refused for their
  // missing folder alone.
  const std::string oneFrame = pathText(dir.write("one.json", "{}"));
  const std::filesystem::path pictures = dir.path() / "pictures";
  const std::filesystem::path missing = dir.path() / "missing";
  // All rows also ask for pictures in a folder that could be made. If the run made it before
  // checking its other outputs, it would be left behind.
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
    // Looked for after each row, so that a failure names the row that made something.
    EXPECT_FALSE(std::filesystem::exists(pictures));
    EXPECT_FALSE(std::filesystem::exists(missing));
    // The sheet of the first row. The second row's lies in `missing`, which is covered by the
    // check above.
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
            "tallowick-host: the module drew in 2 of 2 frames\n"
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
  const std::string played = "tallowick-host: the module drew in 1 of 2 frames\n";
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
      "full); Tallowick's box draws it as 1 of 255\n";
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
                "component (1 is full); Tallowick's box draws it as 1 of 255\n"
                "tallowick-host: the module drew in 0 of 1 frame: in frame 1 the "
                "watched player, players[0] \"A\", drives none of the cars\n"
                "tallowick-host: nothing written (--trace, --png and --sheet keep what was "
                "drawn)\n");
}

// `info` is called without and then with the module's path, and both must print the same.
TEST(CommandLine, InfoWithoutAModuleDescribesTheOneBesideTheHost) {
  TempDir dir;
  const support::ProgramOutcome beside = runHost(dir, {"info"});
  const support::ProgramOutcome named = runHost(dir, {"info", TALLOWICK_MODULE});
  EXPECT_EQ(beside.status, 0) << beside.errors;
  // Without this, two empty outputs would count as equal below.
  EXPECT_NE(beside.output.find("export record"), std::string::npos);
  EXPECT_EQ(beside.output, named.output);
}

// The host, the module and the SDK library copied into a folder of the test's own, so that a run
// that wrongly wrote over one damages only the copy.
TEST(CommandLine, NoOutputIsWrittenOverTheLibrariesTheHostLoaded) {
  TempDir dir;
  for (const std::filesystem::path& file :
       {support::hostProgram(), pathFromText(TALLOWICK_MODULE), pathFromText(TALLOWICK_SDK)}) {
    // The file names are kept because the copied host has to find its libraries by name: the runs
    // below pass no --module.
    std::filesystem::copy_file(file, dir.path() / file.filename());
  }
  const std::filesystem::path host = dir.path() / support::hostProgram().filename();
  const std::filesystem::path module =
      dir.path() / std::filesystem::path(TALLOWICK_MODULE).filename();
  const std::filesystem::path sdk = dir.path() / std::filesystem::path(TALLOWICK_SDK).filename();
  const std::string scenario = dir.write("s.json", "{}").string();
  // The second row's file is on no command line as an input. The host must know it as a library it
  // has loaded.
  const struct {
    std::filesystem::path trace;
    const char* overwritten;
  } cases[] = {{module, "the module"}, {sdk, "the SDK library"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overwritten);
    // Read anew for each row, just before the run that aims at this file.
    const std::string before = support::readFile(c.trace);
    // The empty braces leave the streams at their defaults, and the last argument starts the
    // copied host in place of the built one.
    const support::ProgramOutcome outcome =
        runHost(dir, {"run", scenario, "--quiet", "--trace", pathText(c.trace)}, {}, host);
    EXPECT_EQ(outcome.status, 2) << outcome.errors;
    EXPECT_NE(outcome.errors.find("the trace would overwrite " + std::string(c.overwritten)),
              std::string::npos)
        << outcome.errors;
    // Compared inside EXPECT_TRUE so that a failure does not print the bytes of a library.
    EXPECT_TRUE(support::readFile(c.trace) == before);
  }
}

// The same scenario is played from a file and from standard input. The first dash stands for the
// input, the one after --trace for standard output, and one run can use both.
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
  // The player's name was drawn, so the text from standard input was read and played, not taken as
  // an empty scenario.
  EXPECT_NE(fromInput.output.find("DrawString \"A\""), std::string::npos);
  // Equal to the last byte, so nothing in a trace may depend on where its scenario came from.
  EXPECT_EQ(fromInput.output, fromFile.output);

  // A mistake is named as standard input's.
  const std::filesystem::path bad = dir.write("bad.json", R"({"canvas": "wide"})");
  const support::ProgramOutcome badInput =
      runHost(dir, {"run", "-", "--trace", "-"}, support::ProgramStreams::inputFrom(bad));
  EXPECT_EQ(badInput.status, 2);
  // "standard input" stands where a file's path would, followed by the place in the JSON. The
  // canvas is given as text here, where other scenarios give two numbers.
  EXPECT_NE(badInput.errors.find("standard input: canvas: "), std::string::npos) << badInput.errors;
}

}  // namespace

// `tallowick-host diff` end to end: the module against itself, against a variant of it built from
// the same sources with the banner's colour changed, and against modules that differ in what they
// register or fail in one build only; its statuses are diff's, and its report is written only
// when the comparison ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/PathText.h"
#include "support/Files.h"
#include "support/Host.h"
#include "support/TempDir.h"

namespace {

using support::readFile;
using support::runHost;
using support::TempDir;

const std::string kModule = TALLOWICK_MODULE;
const std::string kVariant = VARIANT_MODULE;
const std::string kMisbehaving = MISBEHAVING_MODULE;
const std::string kDemo = TALLOWICK_DEMO;
const std::string kBoxOff =
    std::filesystem::path(kDemo).replace_filename("box-switched-off.json").string();

// The frames, counting from 1, whose trace draws anything: every frame with the box, and so
// with its banner.
std::vector<std::size_t> framesWithTheBox(const TempDir& dir, const std::string& scenario) {
  const support::ProgramOutcome run =
      runHost(dir, {"run", scenario, "--module", kModule, "--trace", "-", "--quiet"});
  EXPECT_EQ(run.status, 0) << run.errors;
  std::vector<std::size_t> frames;
  std::istringstream trace(run.output);
  std::size_t frame = 0;
  for (std::string line; std::getline(trace, line);) {
    if (line.starts_with("frame ")) frame = std::stoul(line.substr(6));
    if (line.starts_with("DrawRect") && (frames.empty() || frames.back() != frame))
      frames.push_back(frame);
  }
  return frames;
}

// "3-5, 9" read back as 3, 4, 5, 9.
std::vector<std::size_t> framesIn(const std::string& ranges) {
  std::vector<std::size_t> frames;
  std::istringstream in(ranges);
  for (std::string run; std::getline(in, run, ',');) {
    const std::size_t dash = run.find('-');
    const std::size_t first = std::stoul(run.substr(0, dash));
    const std::size_t last = dash == std::string::npos ? first : std::stoul(run.substr(dash + 1));
    for (std::size_t frame = first; frame <= last; ++frame)
      frames.push_back(frame);
  }
  return frames;
}

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

TEST(DiffCommand, TheModuleAgainstItselfIsTheSame) {
  const TempDir dir("diff-same");
  const std::filesystem::path report = dir / "report.html";
  const support::ProgramOutcome outcome =
      runHost(dir, {"diff", kModule, kModule, kDemo, kBoxOff, "--report", pathText(report)});
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.output, kDemo + ": 34 frames, the same\n" + kBoxOff + ": 3 frames, the same\n");
  EXPECT_EQ(outcome.errors, "");
  const std::string html = readFile(report);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("<td>34</td><td>0</td><td>the same</td>"), std::string::npos);
}

// Every frame that draws the box differs, as its banner does, and no other; a scenario that
// draws no box is the same in both builds.
TEST(DiffCommand, AgainstTheVariantEveryFrameThatDiffersIsNamed) {
  const TempDir dir("diff-variant");
  const std::vector<std::size_t> expected = framesWithTheBox(dir, kDemo);
  ASSERT_GT(expected.size(), 10u);
  ASSERT_LT(expected.size(), 34u);
  // No player to watch, no box.
  const std::string noBox = pathText(dir.write("no-box.json", R"({"frames": [{}, {}]})"));
  const std::filesystem::path report = dir / "report.html";
  const support::ProgramOutcome outcome =
      runHost(dir, {"diff", kModule, kVariant, kDemo, noBox, "--report", pathText(report)});
  EXPECT_EQ(outcome.status, 1) << outcome.errors;
  EXPECT_EQ(outcome.errors, "");

  const std::string prefix =
      kDemo + ": 34 frames, " + std::to_string(expected.size()) + " differ: ";
  const std::string line = firstLine(outcome.output);
  ASSERT_TRUE(line.starts_with(prefix)) << outcome.output;
  EXPECT_EQ(framesIn(line.substr(prefix.size())), expected);

  // The first such frame's calls, as diff -u shows them: the banner's colour, in its context.
  const std::string frame = " frame " + std::to_string(expected.front()) + " (";
  EXPECT_NE(outcome.output.find("\n--- OLD" + frame + kModule + ")\n+++ NEW" + frame + kVariant +
                                ")\n@@ -5,7 +5,7 @@\n"),
            std::string::npos)
      << outcome.output;
  EXPECT_NE(outcome.output.find("\n-SetColor 225 225 225 255\n+SetColor 255 200 40 255\n"),
            std::string::npos);
  EXPECT_NE(outcome.output.find("\n" + noBox + ": 2 frames, the same\n"), std::string::npos);

  // The report shows each of them, with its three pictures.
  const std::string html = readFile(report);
  for (const std::size_t number : expected) {
    EXPECT_NE(html.find("id=\"scenario-1-frame-" + std::to_string(number) + "\""),
              std::string::npos)
        << number;
  }
  const std::string demoPart = html.substr(0, html.find("id=\"scenario-2\""));
  std::size_t pictures = 0;
  for (std::size_t at = demoPart.find("<img src=\"data:image/png;base64,"); at != std::string::npos;
       at = demoPart.find("<img src=\"data:image/png;base64,", at + 1)) {
    ++pictures;
  }
  EXPECT_EQ(pictures, 3 * expected.size());

  // --quiet: nothing but the status, not even a scenario's warning.
  const std::string warned = pathText(
      dir.write("warned.json", R"({"teams": [{"fontColor": [1, 255, 1, 1]}], "frames": [{}]})"));
  const support::ProgramOutcome quiet =
      runHost(dir, {"diff", kModule, kVariant, kDemo, warned, "--quiet"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.output, "");
  EXPECT_EQ(quiet.errors, "");
}

// A setting that one build alone registers is said before the frames, and the scenario and the
// saved settings that name it are no error for the other build, which plays on without it; the
// saved settings are read, never written.
TEST(DiffCommand, WhatOneBuildAloneRegistersIsSaidAndAppliedToItAlone) {
  const TempDir dir("diff-registered");
  const std::string player = R"({"canvas": [1920, 1080], "players": [{"name": "Kestrel"}],
                                 "cars": [{"player": 0}], "camera": {"follows": 0}, )";
  const std::string scenario = pathText(dir.write(
      "s.json",
      player + R"("frames": [{"settings": {"misbehaving": 3}}, {"settings": {"tlwPosX": 70}}]})"));
  const std::string savedText = "tlwPosX \"40\"\nmisbehaving \"2\"\n";
  const std::filesystem::path saved = dir.write("a.cfg", savedText);
  const support::ProgramOutcome outcome =
      runHost(dir, {"diff", kModule, kMisbehaving, scenario, "--config", pathText(saved)});
  EXPECT_EQ(outcome.status, 1) << outcome.errors;
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(readFile(saved), savedText);
  for (const std::string said : {
           "registered: setting \"tlwPosX\" only in OLD: default \"2\", range 0 to 100, "
           "searchable yes, saved yes, description \"Position of stat box X\"\n",
           "registered: setting \"misbehaving\" only in NEW: default \"1\", range none to none, "
           "searchable yes, saved yes, description \"a setting to save\"\n",
           "registered: export record className \"Tallowick\" in OLD, \"Misbehaving\" in NEW\n",
       }) {
    const std::size_t at = outcome.output.find(said);
    EXPECT_NE(at, std::string::npos) << said << outcome.output;
    EXPECT_LT(at, outcome.output.find(scenario + ": 2 frames, 2 differ: 1-2\n"));
  }
  // OLD's frame 1 is the box that `run` draws with those saved settings, at tlwPosX 40.
  const std::filesystem::path savedCopy = dir.write("b.cfg", savedText);
  const std::string oldAlone = pathText(dir.write("old.json", player + R"("frames": [{}]})"));
  const support::ProgramOutcome run =
      runHost(dir, {"run", oldAlone, "--config", pathText(savedCopy), "--trace", "-", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.errors;
  std::istringstream trace(run.output.substr(0, run.output.find("frame 2\n")));
  std::string line;
  std::getline(trace, line);
  while (std::getline(trace, line))
    EXPECT_NE(outcome.output.find("\n-" + line + "\n"), std::string::npos) << line;
}

// Trouble is status 2, naming the build (OLD or NEW, with its path), the phase and the frame,
// or the input at fault; the report is then not written, and an earlier one stays.
TEST(DiffCommand, TroubleIsStatusTwoNamingTheBuildOrTheInput) {
  const TempDir dir("diff-trouble");
  const std::string scenario = pathText(dir.write("s.json", R"({"frames": [{}, {}, {}]})"));
  const std::string notAModule = pathText(dir.write("notes.so", "not a module\n"));
  const std::string missing = pathText(dir / "missing.so");
  const std::string badScenario = pathText(dir.write("bad.json", R"({"frames": [{]})"));
  const std::string unknownSetting =
      pathText(dir.write("unknown.json", R"({"frames": [{"settings": {"tlwPosx": 3}}]})"));
  const std::filesystem::path report = dir.write("report.html", "an earlier report");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> crash;  // what the misbehaving module does, in both workers
    std::string said;                // the start of the message, after "tallowick-host: "
  } cases[] = {
      {"NEW is no module", {"diff", kModule, notAModule, scenario}, {}, "NEW (" + notAModule + ")"},
      {"OLD does not exist", {"diff", missing, kModule, scenario}, {}, "OLD: " + missing + ": "},
      {"NEW crashes in frame 2",
       {"diff", kModule, kMisbehaving, scenario},
       {"draw", "crash"},
       "NEW (" + kMisbehaving + "), playing " + scenario +
           ": the module crashed (SIGSEGV, an invalid memory access) in the draw callback of "
           "frame 2"},
      {"OLD throws in onLoad",
       {"diff", kMisbehaving, kModule, scenario},
       {"onLoad", "throw"},
       "OLD (" + kMisbehaving + "), playing " + scenario +
           ": the module threw an exception in onLoad: thrown on purpose; the report is not "
           "written\n"},
      {"a bad scenario", {"diff", kModule, kModule, scenario, badScenario}, {}, badScenario + ":"},
      {"a setting neither registers",
       {"diff", kModule, kMisbehaving, unknownSetting},
       {},
       unknownSetting + ": frames[0].settings.tlwPosx: the plug-in registered no setting named "
                        "\"tlwPosx\"; did you mean \"tlwPosX\"?"},
      {"saved settings that do not exist",
       {"diff", kModule, kModule, scenario, "--config", pathText(dir / "none.cfg")},
       {},
       pathText(dir / "none.cfg") + ": cannot read the saved settings: no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--report", pathText(report)});
    support::ProgramStreams streams;
    if (!c.crash.empty())
      streams.environment = {{"TALLOWICK_TEST_CRASH", c.crash[0]},
                             {"TALLOWICK_TEST_END", c.crash[1]}};
    const support::ProgramOutcome outcome = runHost(dir, arguments, streams);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.errors.starts_with("tallowick-host: " + c.said)) << outcome.errors;
    EXPECT_EQ(readFile(report), "an earlier report");
    EXPECT_EQ(support::hiddenNames(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace

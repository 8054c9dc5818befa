// The host program's exit status and message for bad picture and settings input.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/Files.h"
#include "support/TempDir.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace {

using support::TempDir;

// What one run left behind. The status is the exit status, or -1 when the process did not exit
// normally, for example when a signal ended it. Both texts are held in full, because the next run
// in the same folder overwrites the files they were read from.
struct Outcome {
  int status;
  std::string errors;
  std::string output;
};

// Runs the host with these arguments (and this standard input, when given).
Outcome runHost(const TempDir& dir, const std::string& arguments,
                const std::filesystem::path& input = {}) {
  const std::filesystem::path errors = dir.path() / "stderr.txt";
  const std::filesystem::path output = dir.path() / "stdout.txt";
  // The host's path and the redirected files are quoted here, but the arguments go to the shell as
  // they are: a caller whose path may hold a space must quote it, as the info test does for the
  // module.
  const std::string command = std::string("\"") + TALLOWICK_HOST + "\" " + arguments + " 2>\"" +
                              errors.string() + "\" >\"" + output.string() + "\"" +
                              (input.empty() ? "" : " <\"" + input.string() + "\"");
  // The result of system is a wait status rather than the exit status, so it has to be unpacked
  // before it can be compared with 2.
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, support::readFile(errors),
          support::readFile(output)};
}

TEST(CommandLine, BadPictureOrSettingsInputExitsWithStatusTwoAndSaysWhy) {
  TempDir dir;
  const std::string scenario =
      dir.write("s.json", R"({"players": [{"name": "A"}], "cars": [{"player": 0}]})").string();
  // The content starts as a GIF does, so the .png name alone must not get it accepted. The same
  // file also serves as the font that cannot be read.
  const std::string notPng = dir.write("shot.png", "GIF89a").string();
  const std::string badConfig = dir.write("bad.cfg", "tlwPosX \"1\"\ntlwPosY 5\n").string();
  const std::string png = (dir.path() / "frames").string();
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"run " + scenario + " --png " + png + " --background " + notPng,
       notPng + ": cannot read it as a PNG image"},
      {"run " + scenario + " --background " + notPng, "--background is for pictures: add --png"},
      {"run " + scenario + " --png " + png + " --font " + notPng,
       notPng + ": cannot use it as a font: unknown file format"},
      {"run " + scenario + " --png " + png + " --font " + dir.path().string() + "/none.ttf",
       dir.path().string() + "/none.ttf: no such font file"},
      {"run " + scenario + " --png " + png + " --font " + dir.path().string(),
       dir.path().string() + ": a folder, not a font file"},
      {"run " + scenario + " --config " + badConfig, badConfig + ":2: the value is not in double"},
      {"run " + scenario + " --png", "--png needs a value"},
  };
  // The message is searched for, not compared whole, so that other text around it does not matter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = runHost(dir, c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.errors.find(c.message), std::string::npos) << outcome.errors;
  }
  // The cases that give --png a value share this folder, so one check after the loop shows that
  // none of them created it before failing.
  EXPECT_FALSE(std::filesystem::exists(png));
}

TEST(CommandLine, APicturedRunWritesOneFileAFrameAndSaysWhereOffATerminal) {
  TempDir dir;
  const std::string scenario =
      dir.write("s.json", R"({"canvas": [64, 36], "frames": [{}, {}, {"canvas": [32, 18]}]})")
          .string();
  // The folder does not exist yet; the run has to create it.
  const std::string out = (dir.path() / "out").string();
  const Outcome outcome = runHost(dir, "run " + scenario + " --png " + out);
  EXPECT_EQ(outcome.status, 0);
  // No progress line off a terminal: only the summary.
  EXPECT_EQ(outcome.errors,
            "tallowick-host: 3 frames played, the box drawn in 0 of them\n"
            "tallowick-host: 3 pictures in " +
                out + " (frame-0001.png to frame-0003.png)\n");
  for (const char* name : {"frame-0001.png", "frame-0002.png", "frame-0003.png"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / name)) << name;
  }
  // Counting the entries also catches a stray file, such as a temporary one, that the checks by
  // name would miss.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "out"), {}), 3);
}

// The box is drawn in 1 of the 2 frames because the second sets tlwShowStats to 0.
TEST(CommandLine, ARunSaysWhatItPlayedAndWroteUnlessQuiet) {
  TempDir dir;
  const std::string scenario =
      dir.write("s.json",
                R"({"canvas": [64, 36], "players": [{"name": "A"}], "cars": [{"player": 0}],
                              "camera": {"follows": 0}, "frames": [{}, {"settings": {"tlwShowStats": 0}}]})")
          .string();
  const std::string trace = (dir.path() / "t.trace").string();
  const std::string sheet = (dir.path() / "sheet.png").string();
  // An empty list of frames plays nothing, while a scenario without the key, as in the next file,
  // plays one frame. Together they cover the wording for 0 and for 1.
  const std::string none = dir.write("none.json", R"({"frames": []})").string();
  const std::string one = dir.write("one.json", R"({"canvas": [64, 36]})").string();
  const std::string pictures = (dir.path() / "pictures").string();
  // The order counts: the run with no frames comes before the one that writes frame-0001.png to
  // the same folder. The other way round, that picture would be left from an earlier run, and the
  // report of it would break the exact comparison.
  const struct {
    std::string arguments;
    std::string errors;
  } cases[] = {
      {"run " + scenario,
       "tallowick-host: 2 frames played, the box drawn in 1 of them\n"
       "tallowick-host: nothing written (--trace, --png and --sheet keep what was drawn)\n"},
      {"run " + scenario + " --trace " + trace + " --sheet " + sheet,
       "tallowick-host: 2 frames played, the box drawn in 1 of them\n"
       "tallowick-host: trace in " +
           trace + "; sheet in " + sheet + "\n"},
      {"run " + scenario + " --trace -",
       "tallowick-host: 2 frames played, the box drawn in 1 of them\n"
       "tallowick-host: trace in standard output\n"},
      {"run " + scenario + " --trace " + trace + " --quiet", ""},
      {"run " + none + " --png " + pictures,
       "tallowick-host: 0 frames played, the box drawn in 0 of them\n"
       "tallowick-host: 0 pictures in " +
           pictures + "\n"},
      {"run " + one + " --png " + pictures,
       "tallowick-host: 1 frame played, the box drawn in 0 of them\n"
       "tallowick-host: 1 picture in " +
           pictures + " (frame-0001.png)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = runHost(dir, c.arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, c.errors);
  }
}

TEST(CommandLine, InfoWithoutAModuleDescribesTheOneBesideTheHost) {
  TempDir dir;
  const Outcome beside = runHost(dir, "info");
  const Outcome named = runHost(dir, std::string("info \"") + TALLOWICK_MODULE + "\"");
  EXPECT_EQ(beside.status, 0) << beside.errors;
  // Without this, two runs that both printed nothing would pass the comparison below.
  EXPECT_NE(beside.output.find("export record"), std::string::npos);
  EXPECT_EQ(beside.output, named.output);
}

TEST(CommandLine, ADashReadsTheScenarioFromStandardInput) {
  TempDir dir;
  const std::filesystem::path scenario = dir.write(
      "s.json",
      R"({"players": [{"name": "A"}], "cars": [{"player": 0}], "camera": {"follows": 0}})");
  // The trace goes to standard output, so the two runs can be compared directly whichever way the
  // scenario came in.
  const Outcome fromFile = runHost(dir, "run " + scenario.string() + " --trace - --quiet");
  const Outcome fromInput = runHost(dir, "run - --trace - --quiet", scenario);
  EXPECT_EQ(fromInput.status, 0) << fromInput.errors;
  // Shows that the box was really drawn, which needs the camera to follow the player; two empty
  // traces would be equal too.
  EXPECT_NE(fromInput.output.find("DrawString \"A\""), std::string::npos);
  EXPECT_EQ(fromInput.output, fromFile.output);

  // A mistake is named as standard input's.
  const std::filesystem::path bad = dir.write("bad.json", R"({"canvas": "wide"})");
  const Outcome badInput = runHost(dir, "run - --trace -", bad);
  EXPECT_EQ(badInput.status, 2);
  EXPECT_NE(badInput.errors.find("standard input: canvas: "), std::string::npos) << badInput.errors;
}

}  // namespace

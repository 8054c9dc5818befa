// The host program's pictures from the command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "host/common/PathText.h"
#include "host/picture/text/EmbeddedFont.h"
#include "support/Files.h"
#include "support/Host.h"
#include "support/TempDir.h"

namespace {

using support::runHost;
using support::TempDir;

// Each row runs the host once with a single unusable background or font. The run must exit with
// status 2 and name the offending path with its reason on standard error, and no row may leave a
// picture folder behind.
TEST(CommandLinePictures, BadPictureInputExitsWithStatusTwoAndSaysWhy) {
  TempDir dir;
  // The scenario itself is valid, so a failure can only come from the picture argument under test.
  const std::string scenario =
      pathText(dir.write("s.json", R"({"players": [{"name": "A"}], "cars": [{"player": 0}]})"));
  // Six bytes with a GIF signature serve two rows: as a background they are no PNG, and as a font
  // they end before a TrueType header could.
  const std::string notPng = pathText(dir.write("shot.png", "GIF89a"));
  const std::string png = pathText(dir.path() / "frames");
  // A real font cut short, a font-sized file of another kind, and a font whose table directory
  // points past its end.
  const std::string font(embeddedFont());
  // The first 4096 bytes keep the font's header, so the file passes as TrueType and is refused
  // only because a table ends beyond byte 4096.
  const std::string cut = pathText(dir.write("cut.ttf", font.substr(0, 4096)));
  // As long as the cut font, so length cannot be the reason here: the leading bytes are no
  // TrueType signature.
  const std::string text = pathText(dir.write("text.ttf", std::string(4096, 'x')));
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"run", scenario, "--png", png, "--background", notPng},
       notPng + ": cannot read it as a PNG image"},
      {{"run", scenario, "--png", png, "--font", notPng},
       notPng + ": cannot use it as a font: too short for a TrueType font"},
      {{"run", scenario, "--png", png, "--font", cut},
       cut + ": cannot use it as a font: cut short: a table lies past its end"},
      {{"run", scenario, "--png", png, "--font", text},
       text + ": cannot use it as a font: not a TrueType font"},
      {{"run", scenario, "--png", png, "--font", pathText(dir.path() / "none.ttf")},
       pathText(dir.path() / "none.ttf") + ": cannot open the font: No such file or directory"},
      {{"run", scenario, "--png", png, "--font", pathText(dir.path())},
       pathText(dir.path()) + ": cannot read the font from a folder, only from a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const support::ProgramOutcome outcome = runHost(dir, c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.errors.find(c.message), std::string::npos) << outcome.errors;
  }
  // One check after the loop covers all rows, because they share this output path and a folder
  // made by any of them would still be there.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "frames"));
}

TEST(CommandLinePictures, APicturedRunWritesOneFileAFrameAndSaysWhereOffATerminal) {
  TempDir dir;
  const std::filesystem::path scenario =
      dir.write("s.json", R"({"canvas": [64, 36], "frames": [{}, {}, {"canvas": [32, 18]}]})");
  // Into a folder named outside ASCII.
  const std::filesystem::path out = support::makeNonAsciiFolder(dir.path()) / "out";
  const support::ProgramOutcome outcome =
      runHost(dir, {"run", pathText(scenario), "--png", pathText(out)});
  EXPECT_EQ(outcome.status, 0);
  // No progress line off a terminal: only the summary.
  EXPECT_EQ(outcome.errors,
            "tallowick-host: the module drew in 0 of 3 frames: in frame 1 the camera "
            "follows nobody (\"camera\": {\"follows\": null})\n"
            "tallowick-host: 3 pictures in " +
                pathText(out) + " (frame-0001.png to frame-0003.png)\n");
  for (const char* name : {"frame-0001.png", "frame-0002.png", "frame-0003.png"}) {
    EXPECT_TRUE(std::filesystem::exists(out / name)) << name;
  }
  // With the three names found above, a count of 3 rules out anything extra, such as a leftover
  // temporary file. The empty braces make the end iterator.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 3);
}

TEST(CommandLinePictures, ARunSaysWhereItsPicturesAndSheetWent) {
  TempDir dir;
  // The camera follows player A's car, and the second frame turns tlwShowStats off, hence 1 of 2
  // frames drawn. As something was drawn, the summary gives no reason for the empty frame.
  const std::string scenario = pathText(
      dir.write("s.json",
                R"({"canvas": [64, 36], "players": [{"name": "A"}], "cars": [{"player": 0}],
          "camera": {"follows": 0}, "frames": [{}, {"settings": {"tlwShowStats": 0}}]})"));
  const std::string trace = pathText(dir.path() / "t.trace");
  const std::string sheet = pathText(dir.path() / "sheet.png");
  // Without a frames list the run plays one frame, which exercises the singular wording and a lone
  // file name instead of a range.
  const std::string one = pathText(dir.write("one.json", R"({"canvas": [64, 36]})"));
  const std::string pictures = pathText(dir.path() / "pictures");
  const struct {
    std::vector<std::string> arguments;
    std::string errors;
  } cases[] = {
      {{"run", scenario, "--trace", trace, "--sheet", sheet},
       "tallowick-host: the module drew in 1 of 2 frames\n"
       "tallowick-host: trace in " +
           trace + "; sheet in " + sheet + "\n"},
      {{"run", one, "--png", pictures},
       "tallowick-host: the module drew in 0 of 1 frame: in frame 1 the camera follows "
       "nobody (\"camera\": {\"follows\": null})\n"
       "tallowick-host: 1 picture in " +
           pictures + " (frame-0001.png)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    const support::ProgramOutcome outcome = runHost(dir, c.arguments);
    EXPECT_EQ(outcome.status, 0);
    // The whole text is compared, not searched, so an extra note or progress line fails the test
    // too.
    EXPECT_EQ(outcome.errors, c.errors);
  }
}

}  // namespace

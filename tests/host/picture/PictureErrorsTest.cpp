// What the host refuses to picture, before any frame is drawn.

#include <gtest/gtest.h>

#include "host/cli/Commands.h"
#include "host/common/HostError.h"
#include "host/picture/PictureNames.h"
#include "host/picture/PictureSupport.h"
#include "support/RunRefusal.h"

namespace {

using support::TempDir;

// The canvas goes in as raw JSON on the second frame only. The first frame keeps the default
// canvas, which can be pictured, so a refusal that leaves no pictures shows that the canvases are
// checked before drawing starts.
std::string scenarioWithCanvas(const std::string& canvas) {
  return R"({"players": [{"name": "A"}], "cars": [{"player": 0}], "camera": {"follows": 0},
             "frames": [{}, {"canvas": )" +
         canvas + "}]}";
}

// Runs with --png into dir/frames; the error's message, or "" when the run succeeded.
std::string failure(const TempDir& dir, const std::string& scenario, RunOptions options = {}) {
  options.scenario = dir.write("scenario.json", scenario);
  options.module = TALLOWICK_MODULE;
  options.png = dir.path() / "frames";
  options.quiet = true;
  return support::runRefusal(options);
}

TEST(PictureErrors, ACanvasWithNoPixelsOrTooManyIsRefusedNamingTheFrame) {
  // Both the sides and the area are limited: 16385 is one past the longest side accepted below,
  // while 10000 x 10000 stays within that on each side and is refused for its 100 million pixels.
  // The last pair holds the extremes of a 32-bit integer, which the message must still print
  // unchanged.
  const struct {
    const char* canvas;
    const char* size;
  } refused[] = {
      {"[0, 1080]", "0 x 1080"},
      {"[-1920, 1080]", "-1920 x 1080"},
      {"[1920, -1]", "1920 x -1"},
      {"[16385, 100]", "16385 x 100"},
      {"[10000, 10000]", "10000 x 10000"},
      {"[2147483647, -2147483648]", "2147483647 x -2147483648"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.canvas);
    TempDir dir;
    const std::string message = failure(dir, scenarioWithCanvas(c.canvas));
    EXPECT_NE(message.find("scenario.json: frame 2 (frames[1]): a canvas of " +
                           std::string(c.size) + " cannot be pictured"),
              std::string::npos)
        << message;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "frames")) << "nothing is drawn";
  }
  for (const char* canvas : {"[1, 1]", "[16384, 1]", "[1, 16384]"}) {
    SCOPED_TRACE(canvas);
    TempDir dir;
    EXPECT_EQ(failure(dir, scenarioWithCanvas(canvas)), "");
    // Frame 2 is the one with the canvas under test, so it is its picture that has to exist.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "frames" / "frame-0002.png"));
  }
}

TEST(PictureFiles, NamesSortInFrameOrderAndAreReadBackAtAnyWidth) {
  // Numbers are padded to four digits, or to as many as the frame count has if that is more: with
  // 10000 frames the first is 00001, which sorts before 10000 as text.
  const struct {
    std::size_t number, frameCount;
    const char* name;
  } cases[] = {
      {1, 1, "frame-0001.png"},          {34, 34, "frame-0034.png"},
      {9999, 9999, "frame-9999.png"},    {1, 10000, "frame-00001.png"},
      {10000, 10000, "frame-10000.png"}, {7, 1234567, "frame-0000007.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pictureFileName(c.number, c.frameCount), c.name);
    EXPECT_EQ(pictureNumber(c.name), c.number) << c.name;
  }
  for (const char* other : {"frame-.png", "frame-12a.png", "frame-0001.PNG", "frame-+1.png",
                            "shot-0001.png", "frame-0001.png.txt"}) {
    EXPECT_EQ(pictureNumber(other), std::nullopt) << other;
  }
}

TEST(PictureErrors, ABadBackgroundOrFontIsNamedAndNothingIsDrawn) {
  TempDir dir;
  const std::filesystem::path text = dir.write("notes.png", "this is no picture");
  const std::filesystem::path missing = dir.path() / "missing.png";
  for (const auto& [background, font] :
       {std::pair{text, std::filesystem::path()}, {missing, {}}, {{}, text}, {{}, missing}}) {
    // Each pair sets exactly one of the two paths, so the one that is not empty is the file to be
    // named.
    const std::filesystem::path& named = background.empty() ? font : background;
    SCOPED_TRACE(named.string());
    RunOptions options;
    if (!background.empty()) options.background = background;
    if (!font.empty()) options.font = font;
    const std::string message = failure(dir, scenarioWithCanvas("[64, 36]"), options);
    // A search that starts at position 0 going backwards can match only there, so the message has
    // to begin with the path.
    EXPECT_EQ(message.rfind(named.string() + ": ", 0), 0u) << message;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "frames"));
  }
}

}  // namespace

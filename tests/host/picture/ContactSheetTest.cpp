// The sheet of a whole run: every frame as a captioned thumbnail in a grid, and the sheet's own
// limits and file checks, met before any frame is drawn.

#include <gtest/gtest.h>

#include <string>

#include "host/cli/Commands.h"
#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/picture/ContactSheet.h"
#include "host/picture/PictureSupport.h"
#include "host/picture/PngFile.h"

namespace {

using pictures::pixel;
using pictures::Rgba;
using support::TempDir;

constexpr Rgba kBlueTeam = {89, 140, 255, 255};
constexpr Rgba kCaptionOfABox = {225, 225, 225, 255};
constexpr Rgba kCaptionOfNoBox = {240, 170, 80, 255};
constexpr Rgba kCellGround = {0, 0, 0, 255};

// The sheet's grid: cells 480 x 270 with a caption strip of 28 below, 12 apart and from the edge.
constexpr std::int32_t kGap = 12;
constexpr std::int32_t kCellWidth = ContactSheet::kThumbnailWidth;
constexpr std::int32_t kCellHeight = ContactSheet::kThumbnailHeight;
constexpr std::int32_t kCaption = 28;

// The index counts from 0 and fills rows of four from left to right. Index 4 is the first cell of
// the second row: x = 12 + 0 x 492 = 12, y = 12 + 1 x (270 + 28 + 12) = 322.
Vector2 cellCorner(std::int32_t index) {
  return {kGap + (index % 4) * (kCellWidth + kGap),
          kGap + (index / 4) * (kCellHeight + kCaption + kGap)};
}

// The match is exact, so one pixel of the pure colour is enough and a pixel blended with its
// neighbours does not count. The region ends before corner + size, so a thumbnail and the caption
// below it share no row.
bool regionHolds(const Image& image, Vector2 corner, std::int32_t width, std::int32_t height,
                 Rgba color) {
  for (std::int32_t y = corner.Y; y < corner.Y + height; ++y) {
    for (std::int32_t x = corner.X; x < corner.X + width; ++x) {
      if (pixel(image, x, y) == color) return true;
    }
  }
  return false;
}

// Asks for the sheet alone: trace and png stay unset, and a test that wants them sets them on the
// options it gets back.
RunOptions sheetRun(const TempDir& dir, const std::string& scenarioJson) {
  RunOptions options;
  options.scenario = dir.write("scenario.json", scenarioJson);
  options.module = TALLOWICK_MODULE;
  options.sheet = dir.path() / "sheet.png";
  options.quiet = true;
  return options;
}

// Frames: 1 the box, 2 switched off, 3 the box on a 4:3 canvas, 4 and 5 the box again: two rows.
constexpr const char* kScenario = R"({
  "players": [{"name": "Kestrel", "team": 0, "score": 420}],
  "cars": [{"player": 0}],
  "camera": {"follows": 0},
  "frames": [{}, {"settings": {"tlwShowStats": "0"}},
             {"settings": {"tlwShowStats": "1"}, "canvas": [640, 480]},
             {"canvas": [1920, 1080]}, {}]
})";

TEST(ContactSheet, EveryFrameIsACaptionedThumbnailInAGridWithoutFramePictures) {
  TempDir dir;
  const RunOptions options = sheetRun(dir, kScenario);
  ASSERT_EQ(runScenario(options), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "frames"));
  const Image sheet = readPng(*options.sheet);
  // Each cell brings the gap after it, and one more gap stands before the first: 4 x 492 + 12 =
  // 1980 wide. Five frames need two rows, 2 x 310 + 12 = 632 high.
  EXPECT_EQ(sheet.width, 4 * (kCellWidth + kGap) + kGap);
  EXPECT_EQ(sheet.height, 2 * (kCellHeight + kCaption + kGap) + kGap);

  const struct {
    std::int32_t index;
    bool box;
  } cells[] = {{0, true}, {1, false}, {2, true}, {3, true}, {4, true}};
  for (const auto& cell : cells) {
    SCOPED_TRACE(cell.index + 1);
    const Vector2 corner = cellCorner(cell.index);
    // The panel's team colour shows in the thumbnail exactly when the box was drawn.
    EXPECT_EQ(regionHolds(sheet, corner, kCellWidth, kCellHeight, kBlueTeam), cell.box);
    const Vector2 caption = {corner.X, corner.Y + kCellHeight};
    // Both colours are looked for in every caption, so a strip left blank, or one written in the
    // other state's colour, fails at least one of the two checks.
    EXPECT_EQ(regionHolds(sheet, caption, kCellWidth, kCaption, kCaptionOfABox), cell.box);
    EXPECT_EQ(regionHolds(sheet, caption, kCellWidth, kCaption, kCaptionOfNoBox), !cell.box);
  }
  // The 4:3 frame keeps its proportions: 360 x 270, centred, with the cell's ground beside it.
  const Vector2 third = cellCorner(2);
  // The picture leaves (480 - 360) / 2 = 60 columns on either side and covers columns 60 to 419.
  // The probes stay off columns 60, 419 and 420, so blending at the very edge does not decide the
  // result.
  EXPECT_EQ(pixel(sheet, third.X + 59, third.Y + 135), kCellGround);
  EXPECT_NE(pixel(sheet, third.X + 61, third.Y + 135), kCellGround);
  EXPECT_NE(pixel(sheet, third.X + 418, third.Y + 135), kCellGround);
  EXPECT_EQ(pixel(sheet, third.X + 421, third.Y + 135), kCellGround);
}

TEST(ContactSheet, ASheetTooLargeOrWithNowhereToGoStopsTheRunBeforeAnyFrame) {
  TempDir dir;
  std::string manyFrames = R"({"frames": [{})";
  // The text already holds one frame, so counting from 1 ends at 300 frames. Those fill 75 rows of
  // four, and 75 x 310 + 12 gives the 23262 pixels of the expected message.
  for (int i = 1; i < 300; ++i)
    manyFrames += ", {}";
  manyFrames += "]}";
  RunOptions missingFolder = sheetRun(dir, "{}");
  missingFolder.sheet = dir.path() / "no-such-folder" / "sheet.png";
  RunOptions aFolder = sheetRun(dir, "{}");
  aFolder.sheet = dir.path();
  const struct {
    const char* what;
    RunOptions options;
    std::string message;
  } cases[] = {
      {"300 frames", sheetRun(dir, manyFrames),
       "a sheet of 300 frames would be 1980 x 23262 pixels"},
      {"missing folder", missingFolder,
       "cannot write the sheet in " + pathText(dir.path() / "no-such-folder") +
           ": the folder does not exist and is not made; make it first"},
      {"a folder", aFolder, "cannot replace the sheet: it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options = c.options;
    // Trace and pictures are asked for as well, so a run that got past the refusal would leave
    // something for the checks below to find.
    options.trace = dir.path() / "trace";
    options.png = dir.path() / "frames";
    try {
      runScenario(options);
      ADD_FAILURE() << "no error";
    } catch (const HostError& error) {
      EXPECT_EQ(error.exitStatus(), HostError::kBadInput);
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "trace"));
    EXPECT_FALSE(std::filesystem::exists(*options.png));
    // In the last case the sheet's path is the temporary folder itself, which does exist, so the
    // check is for a regular file and not for mere existence.
    EXPECT_FALSE(std::filesystem::is_regular_file(*options.sheet));
  }
}

}  // namespace

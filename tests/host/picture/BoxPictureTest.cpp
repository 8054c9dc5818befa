// The plug-in's box as pictured by the host: pixel probes on frames of one scripted replay, checked
// against the rectangles that the same run's trace records.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "host/cli/Commands.h"
#include "host/common/HostError.h"
#include "host/picture/Backdrop.h"
#include "host/picture/PictureSupport.h"
#include "host/picture/PngFile.h"
#include "support/Files.h"

namespace {

using pictures::pixel;
using pictures::Rgba;
using pictures::TracedRect;
using support::TempDir;

constexpr Rgba kBlack = {0, 0, 0, 255};
constexpr Rgba kLightGrey = {225, 225, 225, 255};
constexpr Rgba kBlueTeam = {89, 140, 255, 255};  // 0.35, 0.55, 1.0 scaled and truncated

// Frames: 1 the box as it comes, 2 switched off, 3 a camera that follows nobody, 4 a red team
// colour of alpha 0, 5 moved to the top-left corner, 6 to the bottom-right corner.
constexpr const char* kScenario = R"({
  "canvas": [1920, 1080],
  "players": [
    {"name": "Kestrel", "team": 0, "score": 420, "goals": 2, "assists": 1, "saves": 3, "shots": 5},
    {"name": "Marrow", "team": 1}
  ],
  "cars": [{"player": 0}, {"player": 1}],
  "camera": {"follows": 0},
  "frames": [
    {},
    {"settings": {"tlwShowStats": "0"}},
    {"settings": {"tlwShowStats": "1"}, "camera": {"follows": null}},
    {"camera": {"follows": 0}, "teams": [{"fontColor": [1, 0, 0, 0]}, {"fontColor": [1, 1, 1, 1]}]},
    {"teams": [{"fontColor": [0.35, 0.55, 1.0, 1.0]}, {"fontColor": [1, 1, 1, 1]}],
     "settings": {"tlwPosX": "0", "tlwPosY": "0"}},
    {"settings": {"tlwPosX": "100", "tlwPosY": "100"}}
  ]
})";

// The box's parts in the order the plug-in draws them.
enum Part { kOuterFrame = 0, kBannerFrame = 1, kPanel = 2, kBanner = 3 };

Vector2 centre(const TracedRect& rect) {
  return {(rect.start.X + rect.end.X) / 2, (rect.start.Y + rect.end.Y) / 2};
}

class BoxPicture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    run_ = std::make_unique<pictures::PicturedRun>(pictures::runPictured(*dir_, kScenario));
    backdrop_ = std::make_unique<Image>();
    Backdrop().paint(*backdrop_, 1920, 1080);
  }
  static void TearDownTestSuite() {
    run_.reset();
    dir_.reset();
    backdrop_.reset();
  }

  static const Image& frame(std::size_t number) { return run_->frames.at(number - 1); }
  static const TracedRect& rect(std::size_t number, Part part) {
    return run_->rects.at(number - 1).at(part);
  }

  static std::unique_ptr<TempDir> dir_;
  static std::unique_ptr<pictures::PicturedRun> run_;
  static std::unique_ptr<Image> backdrop_;
};

std::unique_ptr<TempDir> BoxPicture::dir_;
std::unique_ptr<pictures::PicturedRun> BoxPicture::run_;
std::unique_ptr<Image> BoxPicture::backdrop_;

TEST_F(BoxPicture, EachFrameIsPicturedAtItsCanvasSize) {
  ASSERT_EQ(run_->frames.size(), 6u);
  for (const Image& image : run_->frames) {
    EXPECT_EQ(image.width, 1920);
    EXPECT_EQ(image.height, 1080);
  }
}

TEST_F(BoxPicture, PanelBannerAndFrameShowTheirColors) {
  const Vector2 panel = centre(rect(1, kPanel));
  EXPECT_EQ(pixel(frame(1), panel.X, panel.Y), kBlueTeam);

  // The banner's right end, past the short name.
  const TracedRect& banner = rect(1, kBanner);
  EXPECT_EQ(pixel(frame(1), banner.end.X - 3, centre(banner).Y), kLightGrey);

  // The outer frame's first and last columns, level with the panel's centre; the column past the
  // end corner is the backdrop's.
  const TracedRect& outer = rect(1, kOuterFrame);
  EXPECT_EQ(pixel(frame(1), outer.start.X, panel.Y), kBlack);
  EXPECT_EQ(pixel(frame(1), outer.end.X - 1, panel.Y), kBlack);
  EXPECT_EQ(pixel(frame(1), outer.start.X - 1, panel.Y),
            pixel(*backdrop_, outer.start.X - 1, panel.Y));
  EXPECT_EQ(pixel(frame(1), outer.end.X, panel.Y), pixel(*backdrop_, outer.end.X, panel.Y));
}

TEST_F(BoxPicture, NothingIsDrawnOutsideTheBox) {
  const TracedRect& outer = rect(1, kOuterFrame);
  const TracedRect& bannerFrame = rect(1, kBannerFrame);
  const std::int32_t left = std::min(outer.start.X, bannerFrame.start.X);
  const std::int32_t right = std::max(outer.end.X, bannerFrame.end.X);
  const std::int32_t top = std::min(outer.start.Y, bannerFrame.start.Y);
  const std::int32_t bottom = std::max(outer.end.Y, bannerFrame.end.Y);
  std::size_t drawnOutside = 0;
  for (std::int32_t y = 0; y < 1080; ++y) {
    for (std::int32_t x = 0; x < 1920; ++x) {
      if (x >= left && x < right && y >= top && y < bottom) continue;
      if (pixel(frame(1), x, y) != pixel(*backdrop_, x, y)) ++drawnOutside;
    }
  }
  EXPECT_EQ(drawnOutside, 0u);
}

TEST_F(BoxPicture, AFrameWhoseGateFailsLeavesTheBackdropUntouched) {
  for (const std::size_t number : {2u, 3u}) {
    SCOPED_TRACE(number);
    EXPECT_TRUE(run_->rects.at(number - 1).empty());
    EXPECT_TRUE(frame(number).pixels == backdrop_->pixels);
  }
}

TEST_F(BoxPicture, AnAllZeroTeamColorLeavesThePanelSeeThrough) {
  // Red at alpha 0 draws nothing: the outer frame's black fill under the panel shows through.
  const Vector2 panel = centre(rect(4, kPanel));
  EXPECT_EQ(pixel(frame(4), panel.X, panel.Y), kBlack);
  EXPECT_EQ(pixel(frame(5), centre(rect(5, kPanel)).X, centre(rect(5, kPanel)).Y), kBlueTeam);
}

TEST_F(BoxPicture, TheBoxTouchesTheCanvasEdgesAtPositionsZeroAndOneHundred) {
  // Top-left: the banner frame starts in column 0 and the outer frame in row 0.
  ASSERT_EQ(rect(5, kBannerFrame).start.X, 0);
  ASSERT_EQ(rect(5, kOuterFrame).start.Y, 0);
  EXPECT_EQ(pixel(frame(5), 0, centre(rect(5, kBannerFrame)).Y), kBlack);
  EXPECT_EQ(pixel(frame(5), centre(rect(5, kOuterFrame)).X, 0), kBlack);
  // Bottom-right: the end corners lie on the canvas's far edges, so the last column and row are
  // the box's.
  ASSERT_EQ(rect(6, kBannerFrame).end.X, 1920);
  ASSERT_EQ(rect(6, kOuterFrame).end.Y, 1080);
  EXPECT_EQ(pixel(frame(6), 1919, centre(rect(6, kBannerFrame)).Y), kBlack);
  EXPECT_EQ(pixel(frame(6), centre(rect(6, kOuterFrame)).X, 1079), kBlack);
  EXPECT_EQ(pixel(frame(6), 0, 0), pixel(*backdrop_, 0, 0));
}

// Runs of consecutive rows, within [left, right) x [top, bottom), that hold a pixel other than
// `ground`: one run per row of text when the rows stand clear of each other.
std::size_t inkedRowRuns(const Image& image, std::int32_t left, std::int32_t right,
                         std::int32_t top, std::int32_t bottom, Rgba ground) {
  std::size_t runs = 0;
  bool inRun = false;
  for (std::int32_t y = top; y < bottom; ++y) {
    bool inked = false;
    for (std::int32_t x = left; x < right && !inked; ++x)
      inked = pixel(image, x, y) != ground;
    if (inked && !inRun) ++runs;
    inRun = inked;
  }
  return runs;
}

TEST_F(BoxPicture, EveryLabelRowAndValueRowStandsClearOfTheNext) {
  const TracedRect& panel = rect(1, kPanel);
  const std::int32_t below = rect(1, kBannerFrame).end.Y;
  const std::int32_t middle = centre(panel).X;
  const Rgba ground = pixel(frame(1), panel.end.X - 2, panel.end.Y - 2);
  ASSERT_EQ(ground, kBlueTeam);
  EXPECT_EQ(inkedRowRuns(frame(1), panel.start.X, middle, below, panel.end.Y, ground), 5u);
  EXPECT_EQ(inkedRowRuns(frame(1), middle, panel.end.X, below, panel.end.Y, ground), 5u);
}

TEST(BoxPictureName, TheNameSitsInsideItsBannerAtEveryScale) {
  // Names that the box shows at scales 4, 3, 2 and 1 on a 1920 x 1080 canvas, with capitals and
  // descenders, the tallest ink a name can have.
  const char* const names[] = {"Jaggy", "Jaggy_Puppy_", "Jaggy_Puppy_Gypsy_J",
                               "Jaggy_Puppy_Gypsy_Jiggly_Quay"};
  std::string frames;
  for (const char* name : names) {
    frames +=
        std::string(frames.empty() ? "" : ", ") + R"({"players": [{"name": ")" + name + R"("}]})";
  }
  TempDir dir;
  const pictures::PicturedRun run = pictures::runPictured(
      dir, std::string(R"({"players": [{"name": ")") + names[0] +
               R"("}], "cars": [{"player": 0}], "camera": {"follows": 0}, "frames": [)" + frames +
               "]}");
  ASSERT_EQ(run.frames.size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    const TracedRect& banner = run.rects.at(i).at(kBanner);
    // Rows of the banner that hold any of the name's ink: none on the banner's first or last
    // row, which a name running over its edge would reach.
    std::int32_t first = -1;
    std::int32_t last = -1;
    for (std::int32_t y = banner.start.Y; y < banner.end.Y; ++y) {
      for (std::int32_t x = banner.start.X; x < banner.end.X; ++x) {
        if (pixel(run.frames[i], x, y) != kLightGrey) {
          if (first < 0) first = y;
          last = y;
          break;
        }
      }
    }
    ASSERT_GE(first, 0) << "no name drawn";
    EXPECT_GT(first, banner.start.Y);
    EXPECT_LT(last, banner.end.Y - 1);
  }
}

TEST(BoxPictureOptions, ABackgroundPictureIsScaledBehindTheBox) {
  TempDir dir;
  Image plain;
  plain.resize(2, 2);
  for (std::size_t i = 0; i < plain.pixels.size(); i += 4) {
    plain.pixels[i] = 200;
    plain.pixels[i + 1] = 40;
    plain.pixels[i + 2] = 40;
    plain.pixels[i + 3] = 255;
  }
  const std::filesystem::path background = dir.path() / "screenshot.png";
  support::writeFile(background, encodePng(plain));
  const pictures::PicturedRun run = pictures::runPictured(
      dir, R"({"canvas": [320, 180], "players": [{"name": "A"}], "cars": [{"player": 0}],
               "camera": {"follows": 0}, "frames": [{}, {"settings": {"tlwShowStats": "0"}}]})",
      background);
  ASSERT_EQ(run.frames.size(), 2u);
  for (std::int32_t y = 0; y < 180; ++y) {
    for (std::int32_t x = 0; x < 320; ++x) {
      ASSERT_EQ(pixel(run.frames[1], x, y), (Rgba{200, 40, 40, 255})) << x << ", " << y;
    }
  }
  // The box is drawn over it.
  EXPECT_EQ(pixel(run.frames[0], 319, 0), (Rgba{200, 40, 40, 255}));
  EXPECT_EQ(pixel(run.frames[0], run.rects[0][kOuterFrame].start.X, centre(run.rects[0][kPanel]).Y),
            kBlack);
}

}  // namespace

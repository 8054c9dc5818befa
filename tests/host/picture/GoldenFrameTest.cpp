// One typical frame against a picture kept with the test, with a tolerance that lets another
// font rasteriser shade the letters' edges differently but catches a box drawn wrong.
//
// To accept a new look: TALLOWICK_UPDATE_EXPECTED=1 ctest -R Golden, then look at the picture.

#include <gtest/gtest.h>

#include <iostream>

#include "host/picture/PictureSupport.h"
#include "host/picture/PngFile.h"
#include "support/Files.h"

namespace {

using support::TempDir;

const std::filesystem::path kGolden =
    std::filesystem::path(PICTURES_GOLDEN_DIR) / "typical-frame.png";

// The part of the 1920 x 1080 frame that holds the box at its default place, with a margin.
constexpr std::int32_t kLeft = 16;
constexpr std::int32_t kTop = 664;
constexpr std::int32_t kWidth = 384;
constexpr std::int32_t kHeight = 312;

// A pixel differs when a channel is off by more than kChannelSlack; the frame matches when at
// most kDifferingShare of its pixels differ and the mean channel difference stays under kMeanSlack.
constexpr int kChannelSlack = 40;
constexpr double kDifferingShare = 0.02;
constexpr double kMeanSlack = 2.0;

constexpr const char* kScenario = R"({
  "players": [
    {"name": "Kestrel", "team": 0, "score": 420, "goals": 2, "assists": 1, "saves": 3, "shots": 5},
    {"name": "Marrow", "team": 1, "score": 215, "goals": 1, "shots": 2}
  ],
  "cars": [{"player": 0}, {"player": 1}],
  "camera": {"follows": 0}
})";

Image crop(const Image& frame) {
  Image part;
  part.resize(kWidth, kHeight);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    std::copy_n(frame.at(kLeft, kTop + y), kWidth * 4, part.at(0, y));
  }
  return part;
}

TEST(GoldenFrame, TheTypicalBoxLooksAsKept) {
  TempDir dir;
  const pictures::PicturedRun run = pictures::runPictured(dir, kScenario);
  ASSERT_EQ(run.frames.size(), 1u);
  const Image actual = crop(run.frames[0]);

  if (support::updatingExpectations()) {
    support::writeFile(kGolden, encodePng(actual));
    std::cout << "updated " << kGolden.string() << "\n";
    return;
  }
  const Image golden = readPng(kGolden);
  ASSERT_EQ(golden.width, kWidth);
  ASSERT_EQ(golden.height, kHeight);

  Image diff;
  diff.resize(kWidth, kHeight);
  std::size_t differing = 0;
  double total = 0.0;
  for (std::size_t i = 0; i < actual.pixels.size(); i += 4) {
    int worst = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const int d = std::abs(int{actual.pixels[i + c]} - int{golden.pixels[i + c]});
      worst = std::max(worst, d);
      total += d;
    }
    if (worst > kChannelSlack) ++differing;
    // Differences in red, the rest a faint copy of the frame.
    const bool off = worst > kChannelSlack;
    diff.pixels[i] = off ? 255 : actual.pixels[i] / 4;
    diff.pixels[i + 1] = off ? 0 : actual.pixels[i + 1] / 4;
    diff.pixels[i + 2] = off ? 0 : actual.pixels[i + 2] / 4;
    diff.pixels[i + 3] = 255;
  }
  const double pixels = static_cast<double>(kWidth) * kHeight;
  const double share = static_cast<double>(differing) / pixels;
  const double mean = total / (pixels * 3);
  if (share > kDifferingShare || mean > kMeanSlack) {
    const std::filesystem::path out = std::filesystem::current_path();
    support::writeFile(out / "typical-frame.actual.png", encodePng(actual));
    support::writeFile(out / "typical-frame.diff.png", encodePng(diff));
    ADD_FAILURE() << share * 100 << "% of pixels differ (at most " << kDifferingShare * 100
                  << "%), mean channel difference " << mean << " (at most " << kMeanSlack
                  << "); see " << (out / "typical-frame.actual.png").string() << " and "
                  << (out / "typical-frame.diff.png").string();
  }
}

// The kept picture is the bytes that the writer makes of its own pixels: an update on a tree
// whose drawing did not change rewrites it byte for byte, and `git diff` shows only a new look.
TEST(GoldenFrame, IsKeptAsTheWriterWritesIt) {
  const std::string kept = support::readFile(kGolden);
  EXPECT_TRUE(encodePng(readPng(kGolden)) == kept)
      << kGolden.string() << " encodes its pixels otherwise than the PNG writer does now";
}

}  // namespace

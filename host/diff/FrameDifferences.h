#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/diff/PictureDifference.h"

// What one scenario's frames showed when played through two builds: which frames differ, and
// the first of them in detail.

// At most this many differing frames a scenario are shown in the report; the rest are counted.
inline constexpr std::size_t kMostShownFrames = 50;

// A frame that differs, as the report shows it.
struct ShownFrame {
  std::size_t number = 0;  // counting from 1
  // Each build's canvas calls as trace lines, without their line ends.
  std::vector<std::string> oldCalls;
  std::vector<std::string> newCalls;
  // The part of the frame that changed (with a margin) as PNG files: OLD's, NEW's and the
  // difference; none when the draw lists differ but paint the same pixels, or no report is made.
  struct Pictures {
    PixelRegion region;
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    std::string oldPng;
    std::string newPng;
    std::string differencePng;
  };
  std::optional<Pictures> pictures;
};

struct ScenarioDifferences {
  std::string name;  // the scenario's path as given
  std::size_t frameCount = 0;
  std::vector<std::size_t> differing;  // frame numbers, counting from 1
  std::vector<ShownFrame> shown;       // the first kMostShownFrames of them
};

// "demo.json: 34 frames, 31 differ: 3-33", "demo.json: 34 frames, the same".
std::string summaryLine(const ScenarioDifferences& scenario);

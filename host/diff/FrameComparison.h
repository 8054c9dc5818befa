#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/diff/FrameDifferences.h"
#include "pluginsdk/sim/DrawList.h"

class FramePictures;

// A frame's canvas calls as trace lines, without their line ends.
std::vector<std::string> traceLines(const pluginsdk::sim::DrawList& frame);

// One scenario's frames from two builds, compared as they come: two frames are the same when
// their canvas calls read the same in a trace. The first kMostShownFrames that differ are kept
// with their calls and, when `pictures` paints them, the pictures of the part that changed.
class FrameComparison {
 public:
  FrameComparison(std::string scenario, std::size_t frameCount, FramePictures* pictures);

  // Frame `number` (counting from 1) as each build drew it.
  void add(std::size_t number, const pluginsdk::sim::DrawList& oldFrame,
           const pluginsdk::sim::DrawList& newFrame);
  const ScenarioDifferences& result() const { return result_; }

 private:
  ScenarioDifferences result_;
  FramePictures* pictures_;
};

/*
 * Sums up one scenario in a line: its name, its frame count, then either "the same" or the
 * differing frames, counted and folded into runs.
 */
#include "host/diff/FrameDifferences.h"

#include "host/diff/FrameRanges.h"

std::string summaryLine(const ScenarioDifferences& scenario) {
  std::string line = scenario.name + ": " + std::to_string(scenario.frameCount) +
                     (scenario.frameCount == 1 ? " frame, " : " frames, ");
  if (scenario.differing.empty()) return line + "the same";
  return line + std::to_string(scenario.differing.size()) +
         (scenario.differing.size() == 1 ? " differs: " : " differ: ") +
         frameRanges(scenario.differing);
}

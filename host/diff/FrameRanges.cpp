/*
 * Folds frame numbers into runs of consecutive ones: 3, 4, 5, 9 gives "3-5, 9", and an empty list
 * gives empty text.
 */
#include "host/diff/FrameRanges.h"

std::string frameRanges(const std::vector<std::size_t>& frames) {
  std::string text;
  for (std::size_t i = 0; i < frames.size();) {
    std::size_t last = i;
    while (last + 1 < frames.size() && frames[last + 1] == frames[last] + 1)
      ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(frames[i]);
    if (last > i) text += "-" + std::to_string(frames[last]);
    i = last + 1;
  }
  return text;
}

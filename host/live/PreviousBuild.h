#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pluginsdk/sim/DrawList.h"

class FramePictures;

// The build of the module that played before the last reload of the module file, kept to set
// beside the new one: its draw list of every frame, for the settings and canvas in force at the
// reload, and which frames the new build draws otherwise.
class PreviousBuild {
 public:
  // Every frame of the scenario as each build drew it, in order.
  PreviousBuild(std::vector<pluginsdk::sim::DrawList> frames,
                const std::vector<pluginsdk::sim::DrawList>& now);

  // Frame N (from 1) as the previous build drew it.
  const pluginsdk::sim::DrawList& frame(std::size_t number) const { return frames_.at(number - 1); }
  // The frames that changed, as runs ("3-33, 40"); "" when none did.
  const std::string& changedFrames() const { return changedFrames_; }
  // For the status line: "frames 3-33 changed", "frame 5 changed", "no frame changed".
  std::string changeText() const;

 private:
  std::vector<pluginsdk::sim::DrawList> frames_;
  std::size_t changedCount_ = 0;
  std::string changedFrames_;
};

// What a picture of a frame shows: the frame, the previous build's frame, or where the two
// differ (the new frame dimmed, every pixel that changed in magenta).
enum class PictureKind { frame, previous, difference };

// The PNG of a frame's picture of that kind; `previous` is unused for `frame`.
std::string paintPicture(FramePictures& pictures, PictureKind kind,
                         const pluginsdk::sim::DrawList& frame,
                         const pluginsdk::sim::DrawList& previous);

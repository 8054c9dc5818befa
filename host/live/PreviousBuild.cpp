/*
 * Compares two builds' draw lists once, on construction, and keeps the old lists with the count
 * and run text of the frames that differ, which changeText() later puts into words; paintPicture()
 * needs none of that state and paints only when called.
 */
#include "host/live/PreviousBuild.h"

#include <algorithm>
#include <utility>

#include "host/diff/FrameComparison.h"
#include "host/diff/FrameRanges.h"
#include "host/diff/PictureDifference.h"
#include "host/picture/FramePictures.h"
#include "host/picture/PngFile.h"

PreviousBuild::PreviousBuild(std::vector<pluginsdk::sim::DrawList> frames,
                             const std::vector<pluginsdk::sim::DrawList>& now)
    : frames_(std::move(frames)) {
  // Draw lists alone: no picture is made until one is asked for.
  FrameComparison comparison("", frames_.size(), nullptr);
  // Only frames that both builds have are compared, so the extra ones of a longer list are not
  // added. Index 0 goes in as frame 1.
  for (std::size_t i = 0; i < frames_.size() && i < now.size(); ++i)
    comparison.add(i + 1, frames_[i], now[i]);
  changedCount_ = comparison.result().differing.size();
  changedFrames_ = frameRanges(comparison.result().differing);
}

std::string PreviousBuild::changeText() const {
  if (changedCount_ == 0) return "no frame changed";
  return (changedCount_ == 1 ? "frame " : "frames ") + changedFrames_ + " changed";
}

std::string paintPicture(FramePictures& pictures, PictureKind kind,
                         const pluginsdk::sim::DrawList& frame,
                         const pluginsdk::sim::DrawList& previous) {
  if (kind == PictureKind::frame) return encodePng(pictures.paint(frame));
  if (kind == PictureKind::previous) return encodePng(pictures.paint(previous));
  // The painter keeps one picture at a time: the previous build's is copied first.
  const Image before = pictures.paint(previous);
  const Image& after = pictures.paint(frame);
  // The region spans the larger width and the larger height: 100x80 against 90x120 gives 100x120.
  const PixelRegion whole{0, 0, std::max(before.width, after.width),
                          std::max(before.height, after.height)};
  return encodePng(differencePicture(before, after, whole));
}

/*
 * Gathers one scenario's differences pair by pair, cheapest test first. Calls that match bit for
 * bit end the work at once; otherwise both frames are written as trace lines, and only unlike
 * lines count as a difference. Such a frame always has its number recorded, but painting, cropping
 * and PNG encoding are spent only while fewer than kMostShownFrames are kept. Numbers stay in the
 * order add receives them and are later folded into runs, so frames should be added in increasing
 * order.
 */
#include "host/diff/FrameComparison.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "host/picture/FramePictures.h"
#include "host/picture/PngFile.h"
#include "host/trace/Trace.h"

using pluginsdk::sim::DrawCall;

namespace {

// The margin kept around the part of a frame that changed, so that it is seen in its place.
constexpr std::int32_t kPictureMargin = 24;

// Bit for bit the same call, which a trace shows the same; calls that are not may still read
// the same (two NaNs), which the trace lines decide.
bool identical(const DrawCall& a, const DrawCall& b) {
  // Scales are compared by their bits, so 0.0 and -0.0 count as unlike here while a NaN equals its
  // own copy; a false answer only sends the frames on to the trace lines.
  return a.kind == b.kind && a.start == b.start && a.end == b.end && a.color == b.color &&
         a.text == b.text &&
         std::bit_cast<std::uint32_t>(a.xScale) == std::bit_cast<std::uint32_t>(b.xScale) &&
         std::bit_cast<std::uint32_t>(a.yScale) == std::bit_cast<std::uint32_t>(b.yScale) &&
         a.dropShadow == b.dropShadow && a.wrapText == b.wrapText;
}

bool identical(const pluginsdk::sim::DrawList& a, const pluginsdk::sim::DrawList& b) {
  return std::equal(a.calls().begin(), a.calls().end(), b.calls().begin(), b.calls().end(),
                    [](const DrawCall& x, const DrawCall& y) { return identical(x, y); });
}

}  // namespace

std::vector<std::string> traceLines(const pluginsdk::sim::DrawList& frame) {
  std::vector<std::string> lines;
  lines.reserve(frame.calls().size());
  for (const DrawCall& call : frame.calls()) {
    std::string line;
    appendTraceLine(line, call);
    // Takes off the line end, which relies on appendTraceLine having written at least that one
    // character.
    line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

FrameComparison::FrameComparison(std::string scenario, std::size_t frameCount,
                                 FramePictures* pictures)
    : pictures_(pictures) {
  result_.name = std::move(scenario);
  result_.frameCount = frameCount;
}

void FrameComparison::add(std::size_t number, const pluginsdk::sim::DrawList& oldFrame,
                          const pluginsdk::sim::DrawList& newFrame) {
  if (identical(oldFrame, newFrame)) return;
  ShownFrame frame{number, traceLines(oldFrame), traceLines(newFrame), std::nullopt};
  if (frame.oldCalls == frame.newCalls) return;
  // Recorded before the limit is tested: with 60 differing frames, differing holds 60 numbers and
  // shown the first 50.
  result_.differing.push_back(number);
  if (result_.shown.size() >= kMostShownFrames) return;
  if (pictures_ != nullptr) {
    const Image oldPicture = pictures_->paint(oldFrame);
    const Image& newPicture = pictures_->paint(newFrame);
    const PixelRegion changed = changedRegion(oldPicture, newPicture);
    // Calls can differ and still paint alike; the frame is then kept with its calls and no
    // pictures.
    if (!changed.empty()) {
      const std::int32_t width = std::max(oldPicture.width, newPicture.width);
      const std::int32_t height = std::max(oldPicture.height, newPicture.height);
      const PixelRegion region = withMargin(changed, kPictureMargin, width, height);
      frame.pictures =
          ShownFrame::Pictures{region,
                               width,
                               height,
                               encodePng(cropped(oldPicture, region)),
                               encodePng(cropped(newPicture, region)),
                               encodePng(differencePicture(oldPicture, newPicture, region))};
    }
  }
  result_.shown.push_back(std::move(frame));
}

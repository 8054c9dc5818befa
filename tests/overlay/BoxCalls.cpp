/*
 * Picks calls out of a recorded frame by their kind, their text and their order, and finds the
 * colour or position in force at a call by walking back from it. The answers refer into the frame
 * passed in, so the frame must outlive them. A call handed back in is recognised by its address,
 * so it has to be the frame's own element, not a copy. A miss records a failure without stopping
 * the test, and the caller goes on with a shared empty call.
 */
#include "BoxCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace box {

namespace {

using Kind = DrawCall::Kind;

const DrawCall& missing(const std::string& what) {
  ADD_FAILURE() << "the frame has no " << what;
  static const DrawCall none;
  return none;
}

// The calls of one kind, in the order they are drawn.
std::vector<const DrawCall*> callsOf(const Frame& frame, Kind kind) {
  std::vector<const DrawCall*> calls;
  for (const DrawCall& call : frame)
    if (call.kind == kind) calls.push_back(&call);
  return calls;
}

// The last call of this kind before `before` in the frame.
const DrawCall* lastBefore(const Frame& frame, const DrawCall& before, Kind kind) {
  // Compared by address because equal calls may repeat in a frame. The reverse walk starts at the
  // element just ahead of the match; with no match it starts at the frame's end.
  const auto end = std::find_if(frame.begin(), frame.end(),
                                [&](const DrawCall& call) { return &call == &before; });
  for (auto it = std::make_reverse_iterator(end); it != frame.rend(); ++it)
    if (it->kind == kind) return &*it;
  return nullptr;
}

// Indexed by the value of Rect, so the order must follow its enumerators.
const char* const kRectNames[] = {"outer frame", "banner frame", "panel", "banner"};

}  // namespace

const DrawCall& rect(const Frame& frame, Rect which) {
  const auto rects = callsOf(frame, Kind::drawRect);
  const auto index = static_cast<std::size_t>(which);
  if (index >= rects.size()) return missing(kRectNames[index]);
  return *rects[index];
}

const DrawCall& colorOf(const Frame& frame, Rect which) {
  const DrawCall& filled = rect(frame, which);
  const DrawCall* color = lastBefore(frame, filled, Kind::setColor);
  if (color == nullptr)
    return missing(std::string("colour for the ") + kRectNames[static_cast<std::size_t>(which)]);
  return *color;
}

const DrawCall& nameCall(const Frame& frame) {
  for (const DrawCall* call : callsOf(frame, Kind::drawString))
    if (!call->dropShadow) return *call;
  return missing("name");
}

const DrawCall& valueCall(const Frame& frame, const std::string& label) {
  // The labels are drawn first, then the values in the same order.
  static const std::array<std::string, 5> kLabels = {"SCORE", "GOALS", "SHOTS", "ASSISTS", "SAVES"};
  const auto row = std::find(kLabels.begin(), kLabels.end(), label);
  if (row == kLabels.end()) return missing("label " + label);
  const auto strings = callsOf(frame, Kind::drawString);
  // SAVES is the last label, so the values start right after it. GOALS has index 1 and takes the
  // second string from there; if only one string follows, 1 <= 1 reports it missing. Without a
  // SAVES label the range is empty and every lookup misses.
  const auto saves = std::find_if(strings.begin(), strings.end(),
                                  [](const DrawCall* call) { return call->text == "SAVES"; });
  const auto values = saves == strings.end() ? strings.end() : std::next(saves);
  const auto index = row - kLabels.begin();
  if (strings.end() - values <= index) return missing("value against " + label);
  return *values[index];
}

const DrawCall& textCall(const Frame& frame, const std::string& text) {
  for (const DrawCall* call : callsOf(frame, Kind::drawString))
    if (call->text == text) return *call;
  return missing("text \"" + text + "\"");
}

const DrawCall& positionOf(const Frame& frame, const DrawCall& call) {
  const DrawCall* position = lastBefore(frame, call, Kind::setPosition);
  if (position == nullptr) return missing("position for \"" + call.text + "\"");
  return *position;
}

}  // namespace box

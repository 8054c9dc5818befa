#pragma once

// A drawn frame's calls found by what they draw, not by where they sit in the frame's list, so
// that a test names the call it means (the name, the panel, the value against GOALS).

#include <string>
#include <vector>

#include "pluginsdk/sim/DrawList.h"

namespace box {

using Frame = std::vector<pluginsdk::sim::DrawCall>;
using pluginsdk::sim::DrawCall;

// The box's rectangles, in the order they are drawn: the two black frames, then the panel in the
// team's colour and the banner inside them.
enum class Rect { outerFrame, bannerFrame, panel, banner };

// Each fails the test and answers an empty call when the frame has no such call.
const DrawCall& rect(const Frame& frame, Rect which);
// The colour the rectangle is filled with: the colour last set before it.
const DrawCall& colorOf(const Frame& frame, Rect which);
// The watched player's name: the one text drawn without a shadow.
const DrawCall& nameCall(const Frame& frame);
// The text drawn against a label (SCORE, GOALS, SHOTS, ASSISTS, SAVES).
const DrawCall& valueCall(const Frame& frame, const std::string& label);
// The first call that draws exactly this text.
const DrawCall& textCall(const Frame& frame, const std::string& text);
// Where a text call of this frame is drawn: the position last set before it.
const DrawCall& positionOf(const Frame& frame, const DrawCall& call);

}  // namespace box

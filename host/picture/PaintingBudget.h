#pragma once

#include <cstdint>
#include <string>

#include "pluginsdk/sim/DrawList.h"

// How much painting a frame may ask of the host, in canvases: its rectangles' and text's pixels
// at most this many times its canvas's area. The stats box paints a small part of one; a frame
// past the budget would keep the host painting for minutes.
inline constexpr std::int64_t kPaintingBudgetCanvases = 64;

// Why the host will not paint this frame ("rectangles and text that would paint 99900 canvases
// of 1920 x 1080, more than the 64 a frame may"), or "" when it is within the budget. Judged from
// the draw list alone, before any pixel is painted.
std::string overPaintingBudget(const pluginsdk::sim::DrawList& frame);

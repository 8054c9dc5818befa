#pragma once

#include <cstdint>
#include <string>

#include "pluginsdk/sim/DrawList.h"

// How much painting a frame may ask of the host: its rectangles' and text's pixels at most this
// many times its canvas's area, or a 1920 x 1080 canvas's when its own is smaller (a tiny canvas
// still takes a box of a few dozen calls). The stats box paints a small part of one canvas; a
// frame past the budget would keep the host painting for minutes.
inline constexpr std::int64_t kPaintingBudgetCanvases = 64;
inline constexpr std::int32_t kPaintingBudgetLeastWidth = 1920;
inline constexpr std::int32_t kPaintingBudgetLeastHeight = 1080;

// Why the host will not paint this frame ("rectangles and text that would paint 99901 canvases
// of 1920 x 1080, more than the 64 a frame may"), or "" when it is within the budget. Judged from
// the draw list alone, before any pixel is painted.
std::string overPaintingBudget(const pluginsdk::sim::DrawList& frame);

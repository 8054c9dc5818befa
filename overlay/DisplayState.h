#pragma once

#include <array>
#include <string>

#include "pluginsdk/Types.h"

// What the stats box shows, kept between frames and across plug-in objects: the watched
// player's name and statistics as ready-made texts, and his team's colour.
enum BoxTextIndex : std::size_t {
  kName = 0,
  kScore = 1,
  kGoals = 2,
  kAssists = 3,
  kSaves = 4,
  kShots = 5,
};

extern std::array<std::string, 6> boxText;
extern LinearColor teamColor;

// The watched player's name as the host handed it over this frame, passed on to the canvas by
// move: the canvas takes its text by value, and a copy of a name too long for std::string's short
// buffer would cost a heap allocation every frame.
extern std::string nameForCanvas;

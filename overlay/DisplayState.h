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

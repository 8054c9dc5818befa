#pragma once

// Replays built in code, for the tests and the benchmarks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pluginsdk/sim/World.h"

namespace support {

using pluginsdk::sim::CarSpec;
using pluginsdk::sim::Player;
using pluginsdk::sim::WorldSpec;

// A player with these statistics: score, goals, assists, saves, shots.
Player player(std::string name, std::uint8_t team = 0, std::int32_t score = 420,
              std::int32_t goals = 2, std::int32_t assists = 1, std::int32_t saves = 3,
              std::int32_t shots = 5);

// A replay of these players, each in his own car in this order, the camera on `watched`.
WorldSpec replayOf(std::vector<Player> players, std::size_t watched, Vector2 canvas = {1920, 1080});

// The camera on one player who drives his own car.
WorldSpec watching(Player who, Vector2 canvas = {1920, 1080});

// Every player name within std::string's short buffer (no heap), or every one beyond it.
enum class Names { shortNames, longNames };

// A replay with `cars` cars, one player in each, teams alternating, and the camera on the
// player in the last car, so that the scan meets the watched player last.
WorldSpec replayWithCars(std::size_t cars, Names names, Vector2 canvas = {1920, 1080});

}  // namespace support

#pragma once

// How a fuzz input becomes a run of replay frames for the module, and back (for seeds made from
// the checked-in scenarios). Every byte string decodes to some run: a short input reads zeros
// where it ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pluginsdk/sim/World.h"

using pluginsdk::sim::CarSpec;
using pluginsdk::sim::Player;
using pluginsdk::sim::WorldSpec;

// One frame: the world the host shows, and the values it writes straight into the plug-in's
// bound settings, unclamped, before drawing.
struct FuzzFrame {
  WorldSpec world;
  bool showStats = true;
  float posX = 2.0f;
  float posY = 85.0f;
};

inline constexpr std::size_t kMaxFuzzFrames = 8;
inline constexpr std::size_t kMaxFuzzTeams = 4;
inline constexpr std::size_t kMaxFuzzPlayers = 8;
inline constexpr std::size_t kMaxFuzzCars = 16;
inline constexpr std::size_t kMaxFuzzNameLength = 65536;

std::vector<FuzzFrame> decodeModuleInput(const std::uint8_t* data, std::size_t size);
// The input that decodes to these frames (cut to the limits above).
std::string encodeModuleInput(const std::vector<FuzzFrame>& frames);

#pragma once

#include <optional>
#include <string>

#include "pluginsdk/sim/Settings.h"
#include "pluginsdk/sim/World.h"

// Why the stats box is not drawn in a frame, read from the frame's world and the plug-in's
// settings as the module reads them: the first of its conditions that fails, in the module's own
// order (the box switched on, a replay playing, a camera, the camera following a player, the
// replay's game event, that player's car). Nothing when every condition holds, and for a module
// that registered no tlwShowStats: its conditions are its own.
std::optional<std::string> noBoxReason(const pluginsdk::sim::WorldSpec& world,
                                       const pluginsdk::sim::Settings& settings);

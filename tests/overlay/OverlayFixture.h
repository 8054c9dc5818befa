#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "plugin/Tallowick.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/Session.h"
#include "pluginsdk/sim/World.h"
#include "support/DrawCallPrinting.h"
#include "support/Worlds.h"

using pluginsdk::sim::DrawCall;
using support::CarSpec;
using support::Player;
using support::WorldSpec;

// The module's plug-in object, linked in and loaded by the simulated game as the host loads it,
// in a replay built in code: build a world, draw a frame, read its canvas calls.
class OverlayTest : public ::testing::Test {
 protected:
  OverlayTest();

  // Builds the world, runs the draw callbacks once, and returns their canvas calls.
  std::vector<DrawCall> drawFrame(const WorldSpec& world);
  // Runs the draw callbacks once on the game as it is, in a replay, on the reference canvas.
  std::vector<DrawCall> drawGame();
  void setSetting(const char* name, const char* value);

  pluginsdk::sim::Session session{&getPlugin, &deleteMe};
  pluginsdk::sim::World world_;
  Tallowick& plugin;
};

// The display state as the module starts with it.
void resetDisplayState();

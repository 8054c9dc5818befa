#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/Scenario.h"
#include "host/SimWorld.h"
#include "plugin/Tallowick.h"
#include "pluginsdk/sim/Game.h"
#include "pluginsdk/sim/Settings.h"

// A loaded plug-in object in a simulated replay: build a world, draw a frame, read the trace.
class OverlayTest : public ::testing::Test {
 protected:
  OverlayTest();

  // A replay with the given players, each in his own car, the camera on `watched`.
  static WorldSpec replayOf(std::vector<PlayerSpec> players, std::size_t watched);

  // Builds the world, runs the draw callback once, and returns the trace of its canvas calls.
  std::string drawFrame(const WorldSpec& world);
  // Builds the world and runs the refresh alone.
  bool refresh(const WorldSpec& world);
  void setSetting(const char* name, const char* value);

  pluginsdk::sim::Game game;
  pluginsdk::sim::Settings settings;
  SimWorld simWorld;
  Tallowick plugin;
};

// The display state as the module starts with it.
void resetDisplayState();

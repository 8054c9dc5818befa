#pragma once

#include <vector>

#include "host/Scenario.h"
#include "pluginsdk/sim/Game.h"

// The simulated game objects of one frame, built from a scenario's world and wired into the
// host's game. The objects stay put until the next build, so the addresses that wrappers carry
// stay valid for the whole frame.
class SimWorld {
 public:
  void build(const WorldSpec& world, pluginsdk::sim::Game& game);

 private:
  std::vector<pluginsdk::sim::Player> players_;
  std::vector<pluginsdk::sim::Car> cars_;
  std::vector<pluginsdk::sim::Team> teams_;
  pluginsdk::sim::Camera camera_;
  pluginsdk::sim::Replay replay_;
};

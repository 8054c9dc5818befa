#pragma once

// A description of everything the simulated game shows a plug-in in one frame, and the game
// objects built from it.

#include <cstddef>
#include <optional>
#include <vector>

#include "pluginsdk/Types.h"
#include "pluginsdk/sim/Game.h"

namespace pluginsdk::sim {

struct CarSpec {
  enum class Kind { nullCar, noPlayer, player };
  Kind kind = Kind::nullCar;
  std::size_t player = 0;  // index into the players, for Kind::player
};

struct CameraSpec {
  bool exists = true;
  std::optional<std::size_t> follows;  // index into the players
};

// The players are game objects as they are; building gives each his own car.
struct WorldSpec {
  Vector2 canvas{1920, 1080};
  bool inReplay = true;
  bool replayEvent = true;
  std::vector<LinearColor> teams{{0.35f, 0.55f, 1.0f, 1.0f}, {1.0f, 0.6f, 0.2f, 1.0f}};
  std::vector<Player> players;
  std::vector<CarSpec> cars;
  CameraSpec camera;
};

// The game objects of one frame, built from a world description and wired into the game. The
// objects stay put until the next build, so the addresses that wrappers carry stay valid for the
// whole frame.
class World {
 public:
  void build(const WorldSpec& world, Game& game);

 private:
  std::vector<Player> players_;
  std::vector<Car> cars_;
  std::vector<Team> teams_;
  Camera camera_;
  Replay replay_;
};

}  // namespace pluginsdk::sim

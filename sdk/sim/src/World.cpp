/*
 * Builds linked players, cars, teams and a camera from a world description, then points the game
 * at them. The game receives pointers to members of this object, so it must stay in place while
 * the game uses them.
 */
#include "pluginsdk/sim/World.h"

namespace pluginsdk::sim {

void World::build(const WorldSpec& world, Game& game) {
  players_ = world.players;
  for (Player& player : players_)
    player.car = nullptr;

  // Sized in full before an address is taken, since growing the list later could move the cars. A
  // nullCar leaves 0 in its slot, so indices still match the description.
  cars_.assign(world.cars.size(), Car{});
  replay_.cars.assign(world.cars.size(), 0);
  for (std::size_t i = 0; i < world.cars.size(); ++i) {
    const CarSpec& given = world.cars[i];
    if (given.kind == CarSpec::Kind::nullCar) continue;
    replay_.cars[i] = addressOf(&cars_[i]);
    if (given.kind == CarSpec::Kind::player && given.player < players_.size()) {
      Player& player = players_[given.player];
      cars_[i].player = &player;
      // A player's own car is the first car that he drives.
      if (player.car == nullptr) player.car = &cars_[i];
    }
  }

  teams_.assign(world.teams.size(), Team{});
  replay_.teams.assign(world.teams.size(), 0);
  for (std::size_t i = 0; i < world.teams.size(); ++i) {
    teams_[i].fontColor = world.teams[i];
    replay_.teams[i] = addressOf(&teams_[i]);
  }

  const bool follows = world.camera.follows && *world.camera.follows < players_.size();
  camera_.follows = follows ? &players_[*world.camera.follows] : nullptr;

  game.inReplay = world.inReplay;
  game.camera = world.camera.exists ? &camera_ : nullptr;
  game.replay = world.replayEvent ? &replay_ : nullptr;
}

}  // namespace pluginsdk::sim

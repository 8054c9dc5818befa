/*
 * Turns one frame's scenario data into linked simulated objects and hooks them into the game.
 * Players are filled first because cars and the camera point at them, and the game gets its
 * pointers last. Each vector has its full size before an address in it is taken, since growing it
 * later would move the elements and leave those pointers dangling.
 */
#include "host/SimWorld.h"

namespace sim = pluginsdk::sim;

void SimWorld::build(const WorldSpec& world, sim::Game& game) {
  players_.assign(world.players.size(), sim::Player{});
  for (std::size_t i = 0; i < world.players.size(); ++i) {
    const PlayerSpec& given = world.players[i];
    sim::Player& player = players_[i];
    player.name = given.name;
    player.team = given.team;
    player.score = given.score;
    player.goals = given.goals;
    player.assists = given.assists;
    player.saves = given.saves;
    player.shots = given.shots;
  }

  cars_.assign(world.cars.size(), sim::Car{});
  replay_.cars.assign(world.cars.size(), 0);
  for (std::size_t i = 0; i < world.cars.size(); ++i) {
    const CarSpec& given = world.cars[i];
    // A null car keeps its 0 address, so the replay's list still has one entry per scenario car.
    if (given.kind == CarSpec::Kind::nullCar) continue;
    replay_.cars[i] = sim::addressOf(&cars_[i]);
    if (given.kind == CarSpec::Kind::player && given.player < players_.size()) {
      sim::Player& player = players_[given.player];
      cars_[i].player = &player;
      // A player's own car is the first car that he drives.
      if (player.car == nullptr) player.car = &cars_[i];
    }
  }

  teams_.assign(world.teams.size(), sim::Team{});
  replay_.teams.assign(world.teams.size(), 0);
  for (std::size_t i = 0; i < world.teams.size(); ++i) {
    teams_[i].fontColor = world.teams[i];
    replay_.teams[i] = sim::addressOf(&teams_[i]);
  }

  // With 2 players, an index of 2 is out of range and the camera follows nobody.
  const bool follows = world.camera.follows && *world.camera.follows < players_.size();
  camera_.follows = follows ? &players_[*world.camera.follows] : nullptr;

  game.inReplay = world.inReplay;
  game.camera = world.camera.exists ? &camera_ : nullptr;
  game.replay = world.replayEvent ? &replay_ : nullptr;
}

// Building the simulated game's objects from a world description.

#include <gtest/gtest.h>

#include "pluginsdk/sim/World.h"
#include "support/Worlds.h"

namespace {

namespace sim = pluginsdk::sim;
using support::CarSpec;

const sim::Car* carAt(std::uint64_t address) {
  return reinterpret_cast<const sim::Car*>(static_cast<std::uintptr_t>(address));
}

TEST(World, CarsPlayersTeamsAndCameraAreWiredAsDescribed) {
  support::WorldSpec described = support::replayOf(
      {support::player("A", 0), support::player("B", 1), support::player("C", 1)}, 1);
  // A null car, a car without a player, B's second car, then C's.
  described.cars = {{CarSpec::Kind::nullCar},
                    {CarSpec::Kind::noPlayer},
                    {CarSpec::Kind::player, 1},
                    {CarSpec::Kind::player, 1},
                    {CarSpec::Kind::player, 2}};
  sim::Game game;
  sim::World world;
  world.build(described, game);

  ASSERT_NE(game.replay, nullptr);
  ASSERT_EQ(game.replay->cars.size(), 5u);
  EXPECT_EQ(game.replay->cars[0], 0u);
  EXPECT_EQ(carAt(game.replay->cars[1])->player, nullptr);
  const sim::Player* b = carAt(game.replay->cars[2])->player;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->name, "B");
  // A player's own car is the first one he drives; A drives none.
  EXPECT_EQ(b->car, carAt(game.replay->cars[2]));
  EXPECT_EQ(carAt(game.replay->cars[3])->player, b);
  EXPECT_EQ(game.camera->follows, b);
  EXPECT_EQ(game.replay->teams.size(), 2u);
  EXPECT_TRUE(game.inReplay);

  // Built again from a world without cars: no player keeps a car from before.
  described.cars.clear();
  world.build(described, game);
  EXPECT_EQ(game.camera->follows->car, nullptr);
  EXPECT_TRUE(game.replay->cars.empty());
}

TEST(World, MissingCameraReplayOrFollowedPlayerAreNull) {
  support::WorldSpec described = support::watching(support::player("A"));
  described.camera.exists = false;
  described.replayEvent = false;
  described.inReplay = false;
  sim::Game game;
  sim::World world;
  world.build(described, game);
  EXPECT_EQ(game.camera, nullptr);
  EXPECT_EQ(game.replay, nullptr);
  EXPECT_FALSE(game.inReplay);

  described.camera = {true, 7};  // an index that points at no player follows nobody
  world.build(described, game);
  ASSERT_NE(game.camera, nullptr);
  EXPECT_EQ(game.camera->follows, nullptr);
}

}  // namespace

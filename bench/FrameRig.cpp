/*
 * Describes a replay with one player per car, then builds it once into the game of a started host,
 * which later frames draw from.
 */
#include "bench/FrameRig.h"

WorldSpec replayWithCars(std::size_t cars, Names names, Vector2 canvas) {
  WorldSpec world;
  world.canvas = canvas;
  for (std::size_t i = 0; i < cars; ++i) {
    // "Player " takes 7 bytes, so numbers up to 8 digits stay within 15.
    const std::string number = std::to_string(i + 1);
    PlayerSpec player;
    // 15 bytes fit libstdc++'s short buffer; the long names are well past it.
    player.name = names == Names::shortNames ? "Player " + number
                                             : "Long-named player " + number + " of the replay";
    player.team = static_cast<std::uint8_t>(i % 2);
    player.score = 100 + static_cast<std::int32_t>(i);
    player.goals = 1;
    player.assists = 2;
    player.saves = 3;
    player.shots = 4;
    world.players.push_back(player);
    // The player just pushed has index i too, which ties this car to him.
    world.cars.push_back({CarSpec::Kind::player, i});
  }
  // With no cars, the unsigned cars - 1 would wrap round; 8 cars give 7.
  if (cars > 0) world.camera.follows = cars - 1;
  return world;
}

ReplayRig::ReplayRig(const std::filesystem::path& module, const WorldSpec& world) : host_(module) {
  host_.start();
  simWorld_.build(world, host_.game());
}

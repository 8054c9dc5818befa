/*
 * Builds world descriptions in memory, with no state kept between calls. The one-player and
 * many-car builders both fill a player vector and hand it to replayOf, which pairs car i with
 * player i.
 */
#include "support/Worlds.h"

#include <utility>

namespace support {

Player player(std::string name, std::uint8_t team, std::int32_t score, std::int32_t goals,
              std::int32_t assists, std::int32_t saves, std::int32_t shots) {
  Player who;
  who.name = std::move(name);
  who.team = team;
  who.score = score;
  who.goals = goals;
  who.assists = assists;
  who.saves = saves;
  who.shots = shots;
  return who;
}

WorldSpec replayOf(std::vector<Player> players, std::size_t watched, Vector2 canvas) {
  WorldSpec world;
  world.canvas = canvas;
  // Cars refer to players by index, so this loop must run before the move below empties the vector
  // it counts.
  for (std::size_t i = 0; i < players.size(); ++i)
    world.cars.push_back({CarSpec::Kind::player, i});
  world.players = std::move(players);
  world.camera.follows = watched;
  return world;
}

WorldSpec watching(Player who, Vector2 canvas) {
  // Filled by push_back because an initializer list would copy the player.
  std::vector<Player> players;
  players.push_back(std::move(who));
  return replayOf(std::move(players), 0, canvas);
}

WorldSpec replayWithCars(std::size_t cars, Names names, Vector2 canvas) {
  std::vector<Player> players;
  // Three cars give teams 0, 1, 0 and scores 100, 101, 102, with the camera on index 2.
  for (std::size_t i = 0; i < cars; ++i) {
    const std::string number = std::to_string(i + 1);
    // 15 bytes fit libstdc++'s short buffer; the long names are well past it.
    players.push_back(
        player(names == Names::shortNames ? "Player " + number
                                          : "Long-named player " + number + " of the replay",
               static_cast<std::uint8_t>(i % 2), 100 + static_cast<std::int32_t>(i), 1, 2, 3, 4));
  }
  WorldSpec world = replayOf(std::move(players), cars > 0 ? cars - 1 : 0, canvas);
  // With no cars, replayOf has stored index 0, which matches no player, so the camera's target is
  // cleared.
  if (cars == 0) world.camera.follows.reset();
  return world;
}

}  // namespace support

#include "host/scenario/NoBoxReason.h"

#include <algorithm>

#include "host/common/MessageText.h"

using pluginsdk::sim::CarSpec;

std::optional<std::string> noBoxReason(const pluginsdk::sim::WorldSpec& world,
                                       const pluginsdk::sim::Settings& settings) {
  const auto& registered = settings.all();
  const auto showStats = std::find_if(
      registered.begin(), registered.end(),
      [](const pluginsdk::sim::Setting& setting) { return setting.name == "tlwShowStats"; });
  // The conditions below are the stats box's own, which another module does not share.
  if (showStats == registered.end()) return std::nullopt;
  // The module reads it as a switch: any value but 0, once clamped to its range, is on.
  if (showStats->number == 0.0f) return "tlwShowStats is 0, which switches the box off";
  if (!world.inReplay) return "no replay plays (\"inReplay\" is false)";
  if (!world.camera.exists) return "there is no camera (\"camera\" is null)";
  if (!world.camera.follows || *world.camera.follows >= world.players.size())
    return "the camera follows nobody (\"camera\": {\"follows\": null})";
  if (!world.replayEvent) return "the replay has no game event (\"replayEvent\" is false)";
  const std::size_t watched = *world.camera.follows;
  const bool drives = std::any_of(world.cars.begin(), world.cars.end(), [&](const CarSpec& car) {
    return car.kind == CarSpec::Kind::player && car.player == watched;
  });
  if (!drives) {
    return "the watched player, players[" + std::to_string(watched) + "] " +
           quotedInput(world.players[watched].name) + ", drives none of the cars";
  }
  return std::nullopt;
}

// Game-object wrappers over the simulated game. Every operation on a null wrapper gives a null or
// zero value: the stand-in must never be what crashes.

#include "pluginsdk/CameraWrapper.h"
#include "pluginsdk/CarWrapper.h"
#include "pluginsdk/GameEventWrappers.h"
#include "pluginsdk/PlayerWrappers.h"
#include "pluginsdk/TeamWrapper.h"
#include "pluginsdk/UnrealStringWrapper.h"
#include "pluginsdk/sim/Game.h"

namespace sim = pluginsdk::sim;

namespace {

// Address 0 becomes a null pointer, which callers test for. The cast checks nothing else: T must
// be the type whose address was stored.
template <typename T>
const T* object(std::uint64_t address) {
  return reinterpret_cast<const T*>(static_cast<std::uintptr_t>(address));
}

// Passes the list's own storage. An entry of 0, such as World::build leaves for a nullCar, stays
// in place and is counted.
template <typename T>
ArrayWrapper<T> arrayOf(const std::vector<std::uint64_t>& list) {
  // A list longer than a signed 32-bit count can name is cut at the largest count.
  const auto count =
      list.size() > 0x7fffffffu ? 0x7fffffff : static_cast<std::int32_t>(list.size());
  return ArrayWrapper<T>(list.data(), count);
}

}  // namespace

// Each call makes a new copy, so a name too long for the string's internal buffer costs an
// allocation every time.
std::string UnrealStringWrapper::ToString() const {
  const auto* text = object<std::string>(memory_address);
  return text == nullptr ? std::string() : *text;
}

// Hands out the address of the player's own name, not a copy, so the result holds only while that
// player stays in place.
UnrealStringWrapper PlayerReplicationInfoWrapper::GetPlayerName() const {
  const auto* player = object<sim::Player>(memory_address);
  return UnrealStringWrapper(player == nullptr ? 0 : sim::addressOf(&player->name));
}

std::uint8_t PlayerReplicationInfoWrapper::GetTeamNum() const {
  const auto* player = object<sim::Player>(memory_address);
  return player == nullptr ? 0 : player->team;
}

#define PRI_STAT(getter, field)                               \
  std::int32_t PriWrapper::getter() const {                   \
    const auto* player = object<sim::Player>(memory_address); \
    return player == nullptr ? 0 : player->field;             \
  }
PRI_STAT(GetMatchScore, score)
PRI_STAT(GetMatchGoals, goals)
PRI_STAT(GetMatchAssists, assists)
PRI_STAT(GetMatchSaves, saves)
PRI_STAT(GetMatchShots, shots)
#undef PRI_STAT

CarWrapper PriWrapper::GetCar() const {
  // With two cars that name the same player, World::build keeps the first: GetPRI on the second
  // car followed by GetCar leads to the first one.
  const auto* player = object<sim::Player>(memory_address);
  return CarWrapper(player == nullptr ? 0 : sim::addressOf(player->car));
}

PriWrapper VehicleWrapper::GetPRI() const {
  const auto* car = object<sim::Car>(memory_address);
  return PriWrapper(car == nullptr ? 0 : sim::addressOf(car->player));
}

LinearColor TeamWrapper::GetFontColor() const {
  const auto* team = object<sim::Team>(memory_address);
  return team == nullptr ? LinearColor{} : team->fontColor;
}

// Without a camera the target keeps its default PRI.
ViewTarget BaseCameraWrapper::GetViewTarget() const {
  ViewTarget target;
  if (const auto* camera = object<sim::Camera>(memory_address)) {
    target.PRI = sim::addressOf(camera->follows);
  }
  return target;
}

// A missing replay gives a null pointer with count 0, so a loop over the count does not run.
ArrayWrapper<CarWrapper> GameEventWrapper::GetCars() const {
  const auto* replay = object<sim::Replay>(memory_address);
  return replay == nullptr ? ArrayWrapper<CarWrapper>(nullptr, 0)
                           : arrayOf<CarWrapper>(replay->cars);
}

ArrayWrapper<TeamWrapper> TeamGameEventWrapper::GetTeams() const {
  const auto* replay = object<sim::Replay>(memory_address);
  return replay == nullptr ? ArrayWrapper<TeamWrapper>(nullptr, 0)
                           : arrayOf<TeamWrapper>(replay->teams);
}

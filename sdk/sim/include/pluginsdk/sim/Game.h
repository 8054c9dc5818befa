#pragma once

// The host's side of the stand-in: a simulated game as plain structs that the host builds and
// keeps alive while the plug-in runs. Wrappers carry these objects' addresses.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pluginsdk/CanvasWrapper.h"
#include "pluginsdk/Types.h"

namespace pluginsdk::sim {

struct Car;

struct Player {
  std::string name;
  std::uint8_t team = 0;
  std::int32_t score = 0;
  std::int32_t goals = 0;
  std::int32_t assists = 0;
  std::int32_t saves = 0;
  std::int32_t shots = 0;
  const Car* car = nullptr;  // the player's own car, if any: set when a world is built
};

struct Car {
  const Player* player = nullptr;
};

struct Team {
  LinearColor fontColor;
};

struct Camera {
  const Player* follows = nullptr;
};

// Lists hold addresses so that a null entry is representable; see addressOf.
struct Replay {
  std::vector<std::uint64_t> cars;
  std::vector<std::uint64_t> teams;
};

using Drawable = std::function<void(CanvasWrapper)>;

struct Game {
  bool inReplay = false;
  const Camera* camera = nullptr;
  const Replay* replay = nullptr;
  // In registration order. A deque, so that a callback registered while another runs leaves the
  // running one where it is.
  std::deque<Drawable> drawables;
};

template <typename T>
std::uint64_t addressOf(const T* object) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object));
}

}  // namespace pluginsdk::sim

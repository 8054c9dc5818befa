// Fuzz target: the module's draw callback, through the SDK stand-in, on worlds that other players
// and a careless host control. Beyond "no crash and no sanitizer report", each frame must either
// draw nothing or make the box's 35 canvas calls in order, with the watched player's name (or
// its broken form) and the decimal texts of his statistics.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/ModuleInput.h"
#include "overlay/DisplayState.h"
#include "plugin/Tallowick.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/Session.h"
#include "pluginsdk/sim/World.h"

namespace {

using pluginsdk::sim::DrawCall;
using Kind = DrawCall::Kind;

// The box's calls in order: size, three frames and the banner, the name, the labels, the values.
constexpr std::array<Kind, 35> kBoxCalls = [] {
  std::array<Kind, 35> kinds{};
  std::size_t i = 0;
  for (Kind kind :
       {Kind::getSize, Kind::getSize, Kind::setColor, Kind::drawRect, Kind::drawRect,
        Kind::setColor, Kind::drawRect, Kind::setColor, Kind::drawRect, Kind::setPosition,
        Kind::setColor, Kind::drawString, Kind::setColor, Kind::setPosition, Kind::drawString})
    kinds[i++] = kind;
  for (int pair = 0; pair < 10; ++pair) {
    kinds[i++] = Kind::setPosition;
    kinds[i++] = Kind::drawString;
  }
  return kinds;
}();

[[noreturn]] void fault(std::size_t frame, const std::string& what) {
  std::fprintf(stderr, "frame %zu: %s\n", frame + 1, what.c_str());
  std::abort();
}

// Whether the refresh finds the watched player: the camera follows a player, the replay has a
// car whose player bears his name byte for byte, and he has a car of his own.
bool findsWatched(const WorldSpec& world) {
  if (!world.camera.exists || !world.camera.follows || !world.replayEvent) return false;
  const std::size_t watched = *world.camera.follows;
  if (watched >= world.players.size()) return false;
  bool nameMatches = false;
  bool ownCar = false;
  for (const CarSpec& car : world.cars) {
    if (car.kind != CarSpec::Kind::player || car.player >= world.players.size()) continue;
    nameMatches = nameMatches || world.players[car.player].name == world.players[watched].name;
    ownCar = ownCar || car.player == watched;
  }
  return nameMatches && ownCar;
}

// The name as drawn: unchanged, or broken once after a non-empty first part with "-" and a
// line feed.
bool isNameOrBroken(const std::string& drawn, const std::string& name) {
  if (drawn == name) return true;
  if (drawn.size() != name.size() + 2) return false;
  std::size_t prefix = 0;
  while (prefix < name.size() && drawn[prefix] == name[prefix])
    ++prefix;
  std::size_t suffix = 0;
  while (suffix < name.size() && drawn[drawn.size() - 1 - suffix] == name[name.size() - 1 - suffix])
    ++suffix;
  for (std::size_t k = std::max<std::size_t>(1, name.size() - suffix); k <= prefix; ++k) {
    if (k < name.size() && drawn[k] == '-' && drawn[k + 1] == '\n') return true;
  }
  return false;
}

void checkFrame(std::size_t frame, const FuzzFrame& input, const std::vector<DrawCall>& calls) {
  const WorldSpec& world = input.world;
  const bool draws = input.showStats && world.inReplay && findsWatched(world);
  if (!draws) {
    if (!calls.empty()) fault(frame, "drew although the box is off or nobody is watched");
    return;
  }
  if (calls.size() != kBoxCalls.size()) {
    fault(frame, "made " + std::to_string(calls.size()) + " canvas calls, not 35");
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind != kBoxCalls[i])
      fault(frame, "call " + std::to_string(i + 1) + " out of order");
  }
  std::vector<const std::string*> texts;
  for (const DrawCall& call : calls) {
    if (call.kind == Kind::drawString) texts.push_back(&call.text);
  }
  const Player& watched = world.players[*world.camera.follows];
  if (!isNameOrBroken(*texts[0], watched.name)) {
    fault(frame, "the name drawn is neither the watched player's name nor its broken form");
  }
  const std::array<const char*, 6> labels = {"WATCHING", "SCORE",   "GOALS",
                                             "SHOTS",    "ASSISTS", "SAVES"};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (*texts[1 + i] != labels[i]) fault(frame, "label " + std::to_string(i) + " is wrong");
  }
  const std::array<std::int32_t, 5> values = {watched.score, watched.goals, watched.shots,
                                              watched.assists, watched.saves};
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (*texts[7 + i] != std::to_string(values[i])) {
      fault(frame, "value " + std::to_string(i) + " drawn as \"" + *texts[7 + i] + "\", not " +
                       std::to_string(values[i]));
    }
  }
}

// The display state as the module starts; each input starts from it so that a run replays alike.
struct InitialDisplayState {
  std::array<std::string, 6> text = boxText;
  LinearColor color = teamColor;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const InitialDisplayState initial;
  boxText = initial.text;
  teamColor = initial.color;

  const std::vector<FuzzFrame> frames = decodeModuleInput(data, size);

  pluginsdk::sim::Session session(&getPlugin, &deleteMe);
  session.start();
  pluginsdk::sim::Settings& settings = session.settings();
  pluginsdk::sim::Setting* show = settings.find("tlwShowStats");
  pluginsdk::sim::Setting* posX = settings.find("tlwPosX");
  pluginsdk::sim::Setting* posY = settings.find("tlwPosY");
  if (show == nullptr || posX == nullptr || posY == nullptr || show->boundBools.size() != 1 ||
      posX->boundFloats.size() != 1 || posY->boundFloats.size() != 1) {
    fault(0, "the plug-in did not register and bind its three settings");
  }

  pluginsdk::sim::World world;
  pluginsdk::sim::DrawList canvas;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const FuzzFrame& frame = frames[i];
    world.build(frame.world, session.game());
    // A host that does not clamp: the values go straight into what the plug-in reads.
    *show->boundBools[0] = frame.showStats;
    *posX->boundFloats[0] = frame.posX;
    *posY->boundFloats[0] = frame.posY;
    canvas.begin(frame.world.canvas);
    session.drawFrame(canvas);
    checkFrame(i, frame, canvas.calls());
  }
  return 0;
}

#include "OverlayFixture.h"

#include <sstream>

#include "host/TraceCanvas.h"
#include "overlay/DisplayState.h"

void resetDisplayState() {
  boxText = {"Unknown", "0", "0", "0", "0", "0"};
  teamColor = {};
}

OverlayTest::OverlayTest() {
  resetDisplayState();
  plugin.cvarManager = std::make_shared<CVarManagerWrapper>(&settings);
  plugin.gameWrapper = std::make_shared<GameWrapper>(&game);
  plugin.onLoad();
}

WorldSpec OverlayTest::replayOf(std::vector<PlayerSpec> players, std::size_t watched) {
  WorldSpec world;
  for (std::size_t i = 0; i < players.size(); ++i) {
    world.cars.push_back({CarSpec::Kind::player, i});
  }
  world.players = std::move(players);
  world.camera.follows = watched;
  return world;
}

std::string OverlayTest::drawFrame(const WorldSpec& world) {
  simWorld.build(world, game);
  std::ostringstream trace;
  TraceCanvas canvas(trace, world.canvas);
  for (const auto& drawable : game.drawables)
    drawable(CanvasWrapper(&canvas));
  return trace.str();
}

bool OverlayTest::refresh(const WorldSpec& world) {
  simWorld.build(world, game);
  return plugin.updateStats();
}

void OverlayTest::setSetting(const char* name, const char* value) {
  ASSERT_EQ(settings.set(name, value), pluginsdk::sim::Settings::SetResult::ok);
}

// The module loaded and unloaded through the platform's loader a thousand times in one process.
// Each load must start from the module's initial display state and leave nothing behind: under
// the asan preset LeakSanitizer checks that no allocation outlives its load.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/PluginHost.h"
#include "host/SimWorld.h"
#include "host/TraceCanvas.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLOWICK_LEAK_CHECK 1
#endif
#endif
#if defined(TALLOWICK_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr int kCycles = 1000;

PlayerSpec player(const char* name, std::uint8_t team) {
  PlayerSpec who;
  who.name = name;
  who.team = team;
  who.score = 7;
  who.goals = 3;
  return who;
}

WorldSpec watching(PlayerSpec who, Vector2 canvas) {
  WorldSpec world;
  world.canvas = canvas;
  world.players = {std::move(who)};
  world.cars = {{CarSpec::Kind::player, 0}};
  world.camera.follows = 0;
  return world;
}

// A load's frames: each shows a piece of the display state as it stands.
std::vector<WorldSpec> loadFrames() {
  WorldSpec nobody = watching(player("Ghost", 0), {1920, 1080});
  nobody.cars.clear();  // the refresh finds nobody: no car bears his name
  return {
      nobody,
      // Team 2 leaves the team colour as it was: at the start of a load, the initial colour.
      watching(player("Tern", 2), {1920, 1080}),
      watching(player("Kestrel", 0), {1920, 1080}),
      watching(player("Tern", 2), {1920, 1080}),
      // Too long for a narrow banner even at scale 1: broken once, from the unbroken name.
      watching(player("Abcdefghijklmnopqrstuvwxyz0123456789", 1), {320, 180}),
      watching(player("Abcdefghijklmnopqrstuvwxyz0123456789", 1), {320, 180}),
  };
}

std::vector<std::string> runLoad(const std::vector<WorldSpec>& frames) {
  PluginHost host(TALLOWICK_MODULE);
  host.start();
  SimWorld simWorld;
  std::vector<std::string> traces;
  for (const WorldSpec& world : frames) {
    simWorld.build(world, host.game());
    std::ostringstream out;
    TraceCanvas canvas(out, world.canvas);
    host.drawFrame(canvas);
    traces.push_back(out.str());
  }
  host.stop();
  return traces;
}

// The n-th line (from 0) of a trace that starts with `prefix`.
std::string nthLine(const std::string& trace, const std::string& prefix, int n) {
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0 && n-- == 0) return line;
  }
  return "(none)";
}

bool moduleMapped() {
  void* handle = dlopen(TALLOWICK_MODULE, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(ReloadTest, EveryLoadStartsFromTheInitialDisplayStateAndLeavesNothingBehind) {
  const std::vector<WorldSpec> frames = loadFrames();
  const std::vector<std::string> first = runLoad(frames);

  EXPECT_EQ(first[0], "");
  // The panel is the second colour set in a frame.
  EXPECT_EQ(nthLine(first[1], "SetColor", 1), "SetColor 0 0 0 0");
  EXPECT_EQ(nthLine(first[2], "SetColor", 1), "SetColor 89 140 255 255");
  EXPECT_EQ(nthLine(first[3], "SetColor", 1), "SetColor 89 140 255 255");
  const std::string broken = nthLine(first[4], "DrawString", 0);
  EXPECT_EQ(broken.find("-\\n"), broken.rfind("-\\n")) << broken;
  EXPECT_NE(broken.find("-\\n"), std::string::npos) << broken;
  EXPECT_EQ(first[5], first[4]);
  EXPECT_FALSE(moduleMapped());

  for (int cycle = 2; cycle <= kCycles; ++cycle) {
    const std::vector<std::string> traces = runLoad(frames);
    ASSERT_EQ(traces, first) << "load " << cycle << " drew differently from the first";
    ASSERT_FALSE(moduleMapped()) << "the module stayed mapped after unload " << cycle;
  }
#if defined(TALLOWICK_LEAK_CHECK)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a load left allocations behind";
#endif
}

}  // namespace

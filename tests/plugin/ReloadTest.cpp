// The module loaded and unloaded through the platform's loader a thousand times in one process.
// Each load must start from the module's initial display state and leave nothing behind: under
// the asan preset LeakSanitizer checks that no allocation outlives its load.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "host/loader/PluginHost.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/World.h"
#include "support/DrawCallPrinting.h"
#include "support/Worlds.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLOWICK_LEAK_CHECK 1
#endif
#endif
#if defined(TALLOWICK_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using pluginsdk::sim::DrawCall;
using support::player;
using support::watching;
using support::WorldSpec;
using Frame = std::vector<DrawCall>;

constexpr int kCycles = 1000;

// A load's frames: each shows a piece of the display state as it stands.
std::vector<WorldSpec> loadFrames() {
  WorldSpec nobody = watching(player("Ghost", 0, 7, 3));
  nobody.cars.clear();  // the refresh finds nobody: no car bears his name
  return {
      nobody,
      // Team 2 leaves the team colour as it was: at the start of a load, the initial colour.
      watching(player("Tern", 2, 7, 3)),
      watching(player("Kestrel", 0, 7, 3)),
      watching(player("Tern", 2, 7, 3)),
      // Too long for a narrow banner even at scale 1: broken once, from the unbroken name.
      watching(player("Abcdefghijklmnopqrstuvwxyz0123456789", 1, 7, 3), {320, 180}),
      watching(player("Abcdefghijklmnopqrstuvwxyz0123456789", 1, 7, 3), {320, 180}),
  };
}

std::vector<Frame> runLoad(const std::vector<WorldSpec>& frames) {
  PluginHost host(TALLOWICK_MODULE);
  host.start();
  pluginsdk::sim::World world;
  std::vector<Frame> drawn;
  for (const WorldSpec& described : frames) {
    world.build(described, host.game());
    pluginsdk::sim::DrawList frame(described.canvas);
    host.drawFrame(frame);
    drawn.push_back(frame.calls());
  }
  host.stop();
  return drawn;
}

// The n-th call (from 0) of a kind in a frame.
DrawCall nthCall(const Frame& frame, DrawCall::Kind kind, int n) {
  for (const DrawCall& call : frame) {
    if (call.kind == kind && n-- == 0) return call;
  }
  return {};
}

// Whether the module is still in the process, without loading it if it is not.
bool moduleMapped() {
#if defined(_WIN32)
  // By its file name: Windows knows each loaded module by it, however it was loaded.
  const std::filesystem::path name = std::filesystem::path(TALLOWICK_MODULE).filename();
  return GetModuleHandleW(name.c_str()) != nullptr;
#else
  void* handle = dlopen(TALLOWICK_MODULE, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
#endif
}

TEST(ReloadTest, EveryLoadStartsFromTheInitialDisplayStateAndLeavesNothingBehind) {
  const std::vector<WorldSpec> frames = loadFrames();
  const std::vector<Frame> first = runLoad(frames);

  EXPECT_TRUE(first[0].empty());
  // The panel is the second colour set in a frame.
  const auto panel = [](const Frame& frame) { return nthCall(frame, DrawCall::Kind::setColor, 1); };
  EXPECT_EQ(panel(first[1]), DrawCall::setColor(0, 0, 0, 0));
  EXPECT_EQ(panel(first[2]), DrawCall::setColor(89, 140, 255, 255));
  EXPECT_EQ(panel(first[3]), DrawCall::setColor(89, 140, 255, 255));
  const std::string broken = nthCall(first[4], DrawCall::Kind::drawString, 0).text;
  EXPECT_EQ(broken.find("-\n"), broken.rfind("-\n")) << broken;
  EXPECT_NE(broken.find("-\n"), std::string::npos) << broken;
  EXPECT_EQ(first[5], first[4]);
  EXPECT_FALSE(moduleMapped());

  for (int cycle = 2; cycle <= kCycles; ++cycle) {
    const std::vector<Frame> traces = runLoad(frames);
    ASSERT_EQ(traces, first) << "load " << cycle << " drew differently from the first";
    ASSERT_FALSE(moduleMapped()) << "the module stayed mapped after unload " << cycle;
  }
#if defined(TALLOWICK_LEAK_CHECK)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a load left allocations behind";
#endif
}

}  // namespace

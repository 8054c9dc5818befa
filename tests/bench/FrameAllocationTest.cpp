// Heap allocations in a steady-state frame of the draw callback, with the module loaded by the
// host as tallowick-host loads it. The program replaces the global operator new to count them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "pluginsdk/UnrealStringWrapper.h"
#include "support/AllocationCount.h"
#include "support/CountingCanvas.h"
#include "support/ReplayRig.h"
#include "support/Worlds.h"

namespace {

using support::CountingCanvas;
using support::Names;
using support::ReplayRig;
using support::replayWithCars;
using support::WorldSpec;

struct FrameCost {
  std::uint64_t allocations = 0;
  std::uint64_t canvasCalls = 0;
};

// The module and the SDK count their allocations along with the program's.
void countLibraryAllocations() {
  countAllocationsIn(std::filesystem::path(TALLOWICK_MODULE).filename());
  countAllocationsIn(std::filesystem::path(TALLOWICK_SDK).filename());
}

// The second of two identical frames: the first one sizes the box's texts.
FrameCost steadyFrame(const WorldSpec& world) {
  ReplayRig rig(TALLOWICK_MODULE, world);
  countLibraryAllocations();
  CountingCanvas canvas(world.canvas);
  rig.drawFrame(canvas);
  canvas.calls = 0;
  const std::uint64_t before = allocationCount();
  rig.drawFrame(canvas);
  return {allocationCount() - before, canvas.calls};
}

// What the host's ToString allocates for one copy of this text.
std::uint64_t toStringAllocations(const std::string& text) {
  countAllocationsIn(std::filesystem::path(TALLOWICK_SDK).filename());
  const std::uint64_t before = allocationCount();
  const std::string copy = UnrealStringWrapper(reinterpret_cast<std::uintptr_t>(&text)).ToString();
  return allocationCount() - before;
}

// A frame fetches the names of every car's player and of the watched player once per car, and
// the watched player's once more to show it.
std::uint64_t nameFetches(std::uint64_t cars) {
  return 2 * cars + 1;
}

constexpr std::uint64_t kCanvasCallsPerBox = 35;

TEST(FrameAllocationTest, ShortNamesAllocateNothing) {
  for (const std::size_t cars : {2u, 6u, 8u, 64u}) {
    const FrameCost cost = steadyFrame(replayWithCars(cars, Names::shortNames));
    // The box must have been drawn, or an empty frame would pass.
    EXPECT_EQ(cost.canvasCalls, kCanvasCallsPerBox) << cars << " cars";
    EXPECT_EQ(cost.allocations, 0u) << cars << " cars";
  }
}

TEST(FrameAllocationTest, LongNamesAllocateOnlyInTheHostsToString) {
  for (const std::size_t cars : {2u, 6u, 8u, 64u}) {
    const WorldSpec world = replayWithCars(cars, Names::longNames);
    const std::uint64_t perName = toStringAllocations(world.players.back().name);
    ASSERT_GT(perName, 0u) << "the long names fit the short buffer";
    const FrameCost cost = steadyFrame(world);
    EXPECT_EQ(cost.canvasCalls, kCanvasCallsPerBox) << cars << " cars";
    EXPECT_EQ(cost.allocations, nameFetches(cars) * perName) << cars << " cars";
  }
}

// On a narrow canvas a name too long even at the smallest scale is drawn broken, a text the host
// never handed over; the canvas takes it by value, so it costs exactly one allocation more.
TEST(FrameAllocationTest, BrokenLongNameCostsOneAllocationMore) {
  const WorldSpec world = replayWithCars(6, Names::longNames, {1280, 720});
  const std::uint64_t perName = toStringAllocations(world.players.back().name);
  const FrameCost cost = steadyFrame(world);
  EXPECT_EQ(cost.canvasCalls, kCanvasCallsPerBox);
  EXPECT_EQ(cost.allocations, nameFetches(6) * perName + 1);
}

}  // namespace

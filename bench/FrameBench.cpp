// One frame of the draw callback, as the host runs it, against a floor: the host calls and
// canvas calls that such a frame must make, issued directly with arguments worked out
// beforehand. The difference is the plug-in's own work.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pluginsdk/GameWrapper.h"
#include "pluginsdk/sim/DrawList.h"
#include "support/AllocationCount.h"
#include "support/CountingCanvas.h"
#include "support/ReplayRig.h"
#include "support/Worlds.h"

namespace {

using pluginsdk::sim::DrawCall;
using pluginsdk::sim::DrawList;
using support::CountingCanvas;
using support::Names;
using support::ReplayRig;
using support::WorldSpec;

// The canvas calls of one drawn frame, in the order the stats box makes them: two size reads,
// the three frames and the banner with their colours, the name, WATCHING, then five labels and
// five values.
constexpr std::string_view kFrameShape = "SSCRRCRCRPCTCPTPTPTPTPTPTPTPTPTPTPT";
constexpr std::size_t kColors = 5;
constexpr std::size_t kRects = 4;
constexpr std::size_t kTexts = 12;

struct FloorArguments {
  std::array<std::array<char, 4>, kColors> colors;
  std::array<std::array<Vector2, 2>, kRects> rects;
  std::array<Vector2, kTexts> positions;
  std::array<std::string, kTexts> texts;
  std::array<float, kTexts> scales;
  std::array<bool, kTexts> shadows;
};

// The calls' arguments, in order, and the frame's shape: one letter a call.
std::string shapeOf(const DrawList& frame, FloorArguments& args) {
  std::string shape;
  std::size_t colors = 0, rects = 0, positions = 0, texts = 0;
  for (const DrawCall& call : frame.calls()) {
    switch (call.kind) {
      case DrawCall::Kind::getSize:
        shape += 'S';
        break;
      case DrawCall::Kind::setColor:
        shape += 'C';
        if (colors == kColors) return shape;
        for (std::size_t c = 0; c < 4; ++c)
          args.colors[colors][c] = static_cast<char>(call.color[c]);
        ++colors;
        break;
      case DrawCall::Kind::setPosition:
        shape += 'P';
        if (positions == kTexts) return shape;
        args.positions[positions++] = call.start;
        break;
      case DrawCall::Kind::drawRect:
        shape += 'R';
        if (rects == kRects) return shape;
        args.rects[rects++] = {call.start, call.end};
        break;
      case DrawCall::Kind::drawString:
        shape += 'T';
        if (texts == kTexts) return shape;
        args.texts[texts] = call.text;
        args.scales[texts] = call.xScale;
        args.shadows[texts] = call.dropShadow;
        ++texts;
        break;
    }
  }
  return shape;
}

// The floor of one frame. The host calls are those of the watched-player refresh: camera, view
// target, replay, the scan of every car with its two name fetches (the car's player and the
// watched player), the watched player's car, his team's colour, his name and five statistics.
void floorFrame(const GameWrapper& game, CanvasWrapper canvas, const FloorArguments& args) {
  benchmark::DoNotOptimize(game.IsInReplay());
  const PriWrapper watched(game.GetCamera().GetViewTarget().PRI);
  const ReplayServerWrapper replay = game.GetGameEventAsReplay();
  const ArrayWrapper<CarWrapper> cars = replay.GetCars();
  for (std::int32_t i = 0; i < cars.Count(); ++i) {
    std::string carName = cars.Get(i).GetPRI().GetPlayerName().ToString();
    std::string watchedName = watched.GetPlayerName().ToString();
    benchmark::DoNotOptimize(carName);
    benchmark::DoNotOptimize(watchedName);
  }
  benchmark::DoNotOptimize(watched.GetCar());
  benchmark::DoNotOptimize(replay.GetTeams().Get(watched.GetTeamNum()).GetFontColor());
  std::string name = watched.GetPlayerName().ToString();
  benchmark::DoNotOptimize(name);
  benchmark::DoNotOptimize(watched.GetMatchScore());
  benchmark::DoNotOptimize(watched.GetMatchGoals());
  benchmark::DoNotOptimize(watched.GetMatchAssists());
  benchmark::DoNotOptimize(watched.GetMatchSaves());
  benchmark::DoNotOptimize(watched.GetMatchShots());

  const auto color = [&](std::size_t i) {
    const auto& c = args.colors[i];
    canvas.SetColor(c[0], c[1], c[2], c[3]);
  };
  const auto rect = [&](std::size_t i) { canvas.DrawRect(args.rects[i][0], args.rects[i][1]); };
  const auto text = [&](std::size_t i) {
    canvas.SetPosition(args.positions[i]);
    canvas.DrawString(args.texts[i], args.scales[i], args.scales[i], args.shadows[i], false);
  };
  benchmark::DoNotOptimize(canvas.GetSize());
  benchmark::DoNotOptimize(canvas.GetSize());
  color(0);
  rect(0);
  rect(1);
  color(1);
  rect(2);
  color(2);
  rect(3);
  // The name's position comes before its colour; WATCHING's colour before its position.
  canvas.SetPosition(args.positions[0]);
  color(3);
  canvas.DrawString(args.texts[0], args.scales[0], args.scales[0], args.shadows[0], false);
  color(4);
  for (std::size_t i = 1; i < kTexts; ++i)
    text(i);
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "tallowick-bench: %s\n", message.c_str());
  std::exit(1);
}

WorldSpec worldFor(const benchmark::State& state) {
  return support::replayWithCars(static_cast<std::size_t>(state.range(0)),
                                 state.range(1) != 0 ? Names::longNames : Names::shortNames);
}

// The floor's arguments, taken from one frame of the module; the floor must then make the same
// canvas calls as the module, or the comparison is void.
FloorArguments floorArgumentsFor(ReplayRig& rig, const WorldSpec& world) {
  DrawList moduleFrame(world.canvas);
  rig.drawFrame(moduleFrame);
  FloorArguments args;
  const std::string shape = shapeOf(moduleFrame, args);
  if (shape != kFrameShape) fail("the frame's canvas calls changed: " + shape);
  const GameWrapper game(&rig.game());
  DrawList floor(world.canvas);
  floorFrame(game, CanvasWrapper(&floor), args);
  if (floor.calls() != moduleFrame.calls())
    fail("the floor's canvas calls differ from the frame's");
  return args;
}

void setCounters(benchmark::State& state, std::uint64_t allocations, std::uint64_t calls) {
  const auto frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / frames;
  state.counters["canvas_calls"] = static_cast<double>(calls) / frames;
}

}  // namespace

// One frame and one floor, each a function of its own under a name that no signature changes:
// bench/frame-instructions.sh counts the instructions executed inside them with callgrind. Never
// inlined into the benchmark's loop nor cloned under another name, so that each frame is one call.
#if defined(__clang__)
#define TALLOWICK_MEASURED [[gnu::noinline]]
#else
#define TALLOWICK_MEASURED [[gnu::noinline, gnu::noclone]]
#endif
extern "C" {
TALLOWICK_MEASURED void tallowick_measured_frame(ReplayRig& rig, CountingCanvas& canvas) {
  rig.drawFrame(canvas);
}
TALLOWICK_MEASURED void tallowick_measured_floor(const GameWrapper& game, CountingCanvas& canvas,
                                                 const FloorArguments& args) {
  floorFrame(game, CanvasWrapper(&canvas), args);
}
}

namespace {

void BM_Frame(benchmark::State& state) {
  const WorldSpec world = worldFor(state);
  ReplayRig rig(TALLOWICK_MODULE, world);
  CountingCanvas canvas(world.canvas);
  rig.drawFrame(canvas);  // the first frame sizes the display state's texts
  canvas.calls = 0;
  const std::uint64_t before = allocationCount();
  for (auto _ : state)
    tallowick_measured_frame(rig, canvas);
  setCounters(state, allocationCount() - before, canvas.calls);
}

void BM_Floor(benchmark::State& state) {
  const WorldSpec world = worldFor(state);
  ReplayRig rig(TALLOWICK_MODULE, world);
  const FloorArguments args = floorArgumentsFor(rig, world);
  const GameWrapper game(&rig.game());
  CountingCanvas canvas(world.canvas);
  const std::uint64_t before = allocationCount();
  for (auto _ : state)
    tallowick_measured_floor(game, canvas, args);
  setCounters(state, allocationCount() - before, canvas.calls);
}

// Frames and floors in alternating batches, so that both see the same machine load; reports
// each one's cost per frame and their ratio.
void BM_FrameOverFloor(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 32;
  const WorldSpec world = worldFor(state);
  ReplayRig rig(TALLOWICK_MODULE, world);
  const FloorArguments args = floorArgumentsFor(rig, world);
  const GameWrapper game(&rig.game());
  CountingCanvas canvas(world.canvas);
  rig.drawFrame(canvas);
  Clock::duration frameTime{}, floorTime{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBatch; ++i)
      rig.drawFrame(canvas);
    const Clock::time_point middle = Clock::now();
    for (int i = 0; i < kBatch; ++i)
      floorFrame(game, CanvasWrapper(&canvas), args);
    const Clock::time_point end = Clock::now();
    frameTime += middle - start;
    floorTime += end - middle;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  const double frames = static_cast<double>(state.iterations()) * kBatch;
  const auto nanoseconds = [frames](Clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count() / frames;
  };
  state.counters["frame_ns"] = nanoseconds(frameTime);
  state.counters["floor_ns"] = nanoseconds(floorTime);
  state.counters["ratio"] = nanoseconds(frameTime) / nanoseconds(floorTime);
}

const std::vector<std::int64_t> kCars = {2, 6, 8, 64};

}  // namespace

BENCHMARK(BM_Frame)->ArgsProduct({kCars, {0, 1}})->ArgNames({"cars", "long_names"});
BENCHMARK(BM_Floor)->ArgsProduct({kCars, {0, 1}})->ArgNames({"cars", "long_names"});
BENCHMARK(BM_FrameOverFloor)
    ->ArgsProduct({kCars, {0, 1}})
    ->ArgNames({"cars", "long_names"})
    ->UseManualTime();

BENCHMARK_MAIN();

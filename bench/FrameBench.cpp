// One frame of the draw callback, as the host runs it, against a floor: the host calls and
// canvas calls that such a frame must make, issued directly with arguments worked out
// beforehand. The difference is the plug-in's own work.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/AllocationCount.h"
#include "bench/FrameRig.h"
#include "host/TraceCanvas.h"
#include "pluginsdk/GameWrapper.h"

namespace {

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

// Keeps the arguments of every canvas call, to hand them to the floor.
class CaptureCanvas final : public pluginsdk::sim::Canvas {
 public:
  explicit CaptureCanvas(Vector2 size) : size_(size) {}

  Vector2 GetSize() override {
    shape += 'S';
    return size_;
  }
  void SetColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a) override {
    shape += 'C';
    args.colors.at(colors++) = {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b),
                                static_cast<char>(a)};
  }
  void SetPosition(Vector2 position) override {
    shape += 'P';
    args.positions.at(positions++) = position;
  }
  void DrawRect(Vector2 start, Vector2 end) override {
    shape += 'R';
    args.rects.at(rects++) = {start, end};
  }
  void DrawString(const std::string& text, float xScale, float, bool dropShadow, bool) override {
    shape += 'T';
    args.texts.at(texts) = text;
    args.scales.at(texts) = xScale;
    args.shadows.at(texts) = dropShadow;
    ++texts;
  }

  std::string shape;
  FloorArguments args;

 private:
  Vector2 size_;
  std::size_t colors = 0, rects = 0, positions = 0, texts = 0;
};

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
  return replayWithCars(static_cast<std::size_t>(state.range(0)),
                        state.range(1) != 0 ? Names::longNames : Names::shortNames);
}

std::string traceOf(Vector2 size, const auto& draw) {
  std::ostringstream trace;
  TraceCanvas canvas(trace, size);
  draw(canvas);
  return trace.str();
}

// The floor's arguments, taken from one frame of the module; the floor must then trace the same
// canvas calls as the module, or the comparison is void.
FloorArguments floorArgumentsFor(ReplayRig& rig, const WorldSpec& world) {
  CaptureCanvas capture(world.canvas);
  rig.drawFrame(capture);
  if (capture.shape != kFrameShape) fail("the frame's canvas calls changed: " + capture.shape);
  const GameWrapper game(&rig.host().game());
  const std::string moduleTrace =
      traceOf(world.canvas, [&](TraceCanvas& canvas) { rig.drawFrame(canvas); });
  const std::string floorTrace = traceOf(world.canvas, [&](TraceCanvas& canvas) {
    floorFrame(game, CanvasWrapper(&canvas), capture.args);
  });
  if (moduleTrace != floorTrace) fail("the floor's canvas calls differ from the frame's");
  return capture.args;
}

void setCounters(benchmark::State& state, std::uint64_t allocations, std::uint64_t calls) {
  const auto frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / frames;
  state.counters["canvas_calls"] = static_cast<double>(calls) / frames;
}

void BM_Frame(benchmark::State& state) {
  const WorldSpec world = worldFor(state);
  ReplayRig rig(TALLOWICK_MODULE, world);
  CountingCanvas canvas(world.canvas);
  rig.drawFrame(canvas);  // the first frame sizes the display state's texts
  canvas.calls = 0;
  const std::uint64_t before = allocationCount();
  for (auto _ : state)
    rig.drawFrame(canvas);
  setCounters(state, allocationCount() - before, canvas.calls);
}

void BM_Floor(benchmark::State& state) {
  const WorldSpec world = worldFor(state);
  ReplayRig rig(TALLOWICK_MODULE, world);
  const FloorArguments args = floorArgumentsFor(rig, world);
  const GameWrapper game(&rig.host().game());
  CountingCanvas canvas(world.canvas);
  const std::uint64_t before = allocationCount();
  for (auto _ : state)
    floorFrame(game, CanvasWrapper(&canvas), args);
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
  const GameWrapper game(&rig.host().game());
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

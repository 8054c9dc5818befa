// The cost of the preview: painting and encoding every frame of the demo, against the floor of
// compressing the same pixels once with zlib at its fastest level, which any PNG of them must
// at least do. The run ends with the ratio of the two; the target is at most 2, and a run above
// it exits 1.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/loader/PluginHost.h"
#include "host/picture/FramePictures.h"
#include "host/picture/PngFile.h"
#include "host/scenario/Scenario.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/World.h"

namespace {

using pluginsdk::sim::DrawList;

// The demo's frames as the module draws them, recorded once.
const std::vector<DrawList>& demoFrames() {
  static const std::vector<DrawList> frames = [] {
    const Scenario scenario = loadScenario(TALLOWICK_DEMO);
    PluginHost host(TALLOWICK_MODULE);
    for (const SettingValue& value : scenario.savedSettings)
      host.settings().saved[value.name] = value.text;
    host.start();
    WorldSpec world = scenario.initial;
    pluginsdk::sim::World simWorld;
    std::vector<DrawList> recorded;
    for (const FramePatch& frame : scenario.frames) {
      frame.applyTo(world);
      for (const SettingValue& value : frame.settings)
        host.settings().set(value.name, value.text);
      simWorld.build(world, host.game());
      recorded.emplace_back().begin(world.canvas);
      host.drawFrame(recorded.back());
    }
    host.stop();
    return recorded;
  }();
  return frames;
}

void BM_PaintAndEncodeDemo(benchmark::State& state) {
  FramePictures pictures({});
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const DrawList& frame : demoFrames()) {
      const std::string png = encodePng(pictures.paint(frame));
      bytes += png.size();
      benchmark::DoNotOptimize(png.data());
    }
  }
  state.counters["png_bytes_per_run"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PaintAndEncodeDemo)->Unit(benchmark::kMillisecond);

void BM_DeflateDemoPixels(benchmark::State& state) {
  std::vector<Image> images;
  FramePictures pictures({});
  for (const DrawList& frame : demoFrames())
    images.push_back(pictures.paint(frame));
  std::vector<Bytef> out;
  for (auto _ : state) {
    for (const Image& image : images) {
      uLongf size = compressBound(static_cast<uLong>(image.pixels.size()));
      out.resize(size);
      compress2(out.data(), &size, image.pixels.data(), static_cast<uLong>(image.pixels.size()),
                Z_BEST_SPEED);
      benchmark::DoNotOptimize(out.data());
    }
  }
}
BENCHMARK(BM_DeflateDemoPixels)->Unit(benchmark::kMillisecond);

// Prints as usual, and keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration)
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// The most that painting and encoding the demo may cost, in times the deflate floor.
constexpr double kTarget = 2.0;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto paint = reporter.times.find("BM_PaintAndEncodeDemo");
  const auto floor = reporter.times.find("BM_DeflateDemoPixels");
  // A filter that leaves either out measures no ratio, and misses no target.
  if (paint == reporter.times.end() || floor == reporter.times.end() || floor->second <= 0)
    return 0;
  const double ratio = paint->second / floor->second;
  std::printf("preview cost / deflate floor: %.2f (target: at most %.0f)\n", ratio, kTarget);
  if (ratio <= kTarget) return 0;
  std::fprintf(stderr, "picture-bench: the target is missed by %.2f (%.0f%% over it)\n",
               ratio - kTarget, 100.0 * (ratio / kTarget - 1.0));
  return 1;
}

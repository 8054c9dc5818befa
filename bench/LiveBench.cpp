// How live the live view is: the time from a console line posted to the new frame's PNG received,
// against the host's own time to paint and encode that frame. The medians of 21 rounds, for frame
// 1 and for the last frame of a 1,000-frame scenario (which includes starting the module afresh
// and playing every frame before it), at 1920x1080 and 3840x2160. The targets: at most 1.5 times
// for frame 1, at most 2 times for the last frame. Exits 1 when one is missed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/DemoRuns.h"
#include "host/loader/PluginHost.h"
#include "host/picture/FramePictures.h"
#include "host/picture/PngFile.h"
#include "host/play/ScenarioPlay.h"
#include "host/scenario/Scenario.h"
#include "support/Files.h"
#include "support/LiveHost.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 21;
constexpr std::size_t kFrames = 1000;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The host's own time to paint and encode frame `number`, its draw list made once beforehand.
double paintAndEncode(const std::filesystem::path& scenarioFile, std::size_t number) {
  const Scenario scenario = loadScenario(scenarioFile);
  PluginHost host(TALLOWICK_MODULE);
  host.start();
  FramePlayer player(scenario);
  pluginsdk::sim::DrawList frame;
  for (std::size_t i = 0; i < number; ++i)
    player.playNext(host, frame);
  FramePictures pictures({});
  std::vector<double> times;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    const std::string png = encodePng(pictures.paint(frame));
    times.push_back(millisecondsSince(start));
  }
  host.stop();
  return bench::median(times);
}

}  // namespace

int main() {
  int missed = 0;
  std::printf("%-10s %6s %12s %12s %7s %7s\n", "canvas", "frame", "live (ms)", "paint (ms)",
              "ratio", "target");
  for (const auto [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    const support::TempDir dir("live-bench");
    const std::filesystem::path scenario =
        dir.write("long.json", bench::demoRepeated(kFrames, std::pair(width, height)));
    support::LiveHost live(dir.path(), {scenario.string(), "--module", TALLOWICK_MODULE});
    const std::string token = "token=" + live.token();
    for (const std::size_t number : {std::size_t{1}, kFrames}) {
      std::vector<double> times;
      for (int round = 0; round < kRounds; ++round) {
        const Clock::time_point start = Clock::now();
        const support::HttpReply posted = support::exchange(
            live.port(),
            support::request("POST", live.port(), "/api/console?" + token, "text/plain",
                             "tlwPosX " + std::to_string(10 + round % 2)));
        const support::HttpReply png = support::exchange(
            live.port(),
            support::request("GET", live.port(),
                             "/api/frame.png?n=" + std::to_string(number) + "&" + token));
        times.push_back(millisecondsSince(start));
        if (posted.status != 200 || png.status != 200) {
          std::fprintf(stderr, "live-bench: the view answered %d and %d\n", posted.status,
                       png.status);
          return 2;
        }
      }
      const double liveTime = bench::median(times);
      const double own = paintAndEncode(scenario, number);
      const double target = number == 1 ? 1.5 : 2.0;
      const double ratio = liveTime / own;
      if (ratio > target) ++missed;
      std::printf("%4dx%-5d %6zu %12.1f %12.1f %7.2f %7.1f", width, height, number, liveTime, own,
                  ratio, target);
      if (ratio > target) std::printf("  MISSED by %.2f", ratio - target);
      std::printf("\n");
    }
  }
  if (missed > 0)
    std::fprintf(stderr, "live-bench: %d of 4 targets missed, each by the amount after MISSED\n",
                 missed);
  return missed > 0 ? 1 : 0;
}

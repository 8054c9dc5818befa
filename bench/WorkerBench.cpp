// What the module's worker process costs: a 1,000-frame run writing its trace, with the module in a
// worker (the host's process and the worker's, CPU time of both) against the same frames played
// in this process; and the worker's start, from nothing to the load hook's settings received.
// The medians of 11 rounds. The targets: at most 1.2 times the CPU time, at most 15 ms to start.
// Exits 1 when one is missed, saying by how much.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/DemoRuns.h"
#include "host/loader/PluginHost.h"
#include "host/play/ScenarioPlay.h"
#include "host/scenario/Scenario.h"
#include "host/trace/Trace.h"
#include "host/worker/ModuleWorker.h"
#include "support/Files.h"

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 11;
constexpr std::size_t kFrames = 1000;

// CPU time, user and system, of this process and of its children that ended, in milliseconds.
double cpuMilliseconds() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    for (const timeval& time : {usage.ru_utime, usage.ru_stime})
      total += time.tv_sec * 1e3 + time.tv_usec / 1e3;
  }
  return total;
}

std::size_t playInProcess(const std::string& json) {
  const Scenario scenario = parseScenario(json, "bench");
  PluginHost host(TALLOWICK_MODULE);
  host.start();
  FramePlayer player(scenario);
  pluginsdk::sim::DrawList list;
  std::ostringstream trace;
  for (std::size_t i = 0; i < scenario.frames.size(); ++i) {
    player.playNext(host, list);
    writeFrameTrace(trace, i + 1, list);
  }
  host.stop();
  return trace.str().size();
}

std::size_t playInWorker(const std::string& json) {
  const Scenario scenario = parseScenario(json, "bench");
  ModuleWorker module(TALLOWICK_MODULE, support::readFile(TALLOWICK_MODULE),
                      {.program = TALLOWICK_HOST, .frameTimeout = {}, .failureSuffix = {}});
  module.start({});
  module.play(scenario);
  pluginsdk::sim::DrawList list;
  std::ostringstream trace;
  for (std::size_t i = 0; i < scenario.frames.size(); ++i) {
    module.nextFrame(list);
    writeFrameTrace(trace, i + 1, list);
  }
  module.stop();
  return trace.str().size();
}

double startMilliseconds() {
  const Clock::time_point start = Clock::now();
  ModuleWorker module(TALLOWICK_MODULE, support::readFile(TALLOWICK_MODULE),
                      {.program = TALLOWICK_HOST, .frameTimeout = {}, .failureSuffix = {}});
  module.start({});
  const double taken = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  module.stop();
  return taken;
}

}  // namespace

int main() {
  const std::string json = bench::demoRepeated(kFrames);
  std::vector<double> inProcess, inWorker, starts;
  for (int round = 0; round < kRounds; ++round) {
    double before = cpuMilliseconds();
    const std::size_t own = playInProcess(json);
    inProcess.push_back(cpuMilliseconds() - before);
    before = cpuMilliseconds();
    const std::size_t worker = playInWorker(json);
    inWorker.push_back(cpuMilliseconds() - before);
    if (own != worker) {
      std::fprintf(stderr, "the two traces differ: %zu and %zu bytes\n", own, worker);
      return 1;
    }
    starts.push_back(startMilliseconds());
  }
  const double ratio = bench::median(inWorker) / bench::median(inProcess);
  const double start = bench::median(starts);
  std::printf(
      "%zu frames with their trace: %.1f ms CPU in this process, %.1f ms with a worker: "
      "%.2fx (target at most 1.2)\n",
      kFrames, bench::median(inProcess), bench::median(inWorker), ratio);
  std::printf("a worker's start to the load hook's settings: %.1f ms (target at most 15)\n", start);
  bool missed = false;
  if (ratio > 1.2) {
    std::printf("MISSED by %.2fx\n", ratio - 1.2);
    missed = true;
  }
  if (start > 15) {
    std::printf("MISSED by %.1f ms\n", start - 15);
    missed = true;
  }
  return missed ? 1 : 0;
}

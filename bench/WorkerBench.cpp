// What the module's worker process costs, in the sandbox and without it. Its fixed cost: a
// worker started, its module loaded and unloaded and the worker ended, in wall time, one at a time
// and eight at once. Its cost a frame: 10,000 frames played through a worker, less a start and
// end, against the same frames played in this process (CPU time of this process and of the
// worker, the sandbox's processes included). And, for the whole, a 1,000-frame `run --trace` as a
// command: the host with its worker against the same run with the module in the run's own process
// (this program, started again as `--in-process`), each a process of its own as every run is. The
// medians of 11 rounds. The targets: a start and end at most 15 ms one at a time, a frame at most
// 1.25 times its cost in process. Exits 1 when one is missed, saying by how much.
// `--starts N`: N workers started, 16 at once, each to the load hook's settings and ended; how
// many starts failed, and how many tries were made again after Wine's loader failed one
// (Windows, where it is run under Wine; exits 1 when one failed).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/DemoRuns.h"
#include "host/common/HostError.h"
#include "host/files/RunFiles.h"
#include "host/loader/PluginHost.h"
#include "host/play/ScenarioPlay.h"
#include "host/scenario/Scenario.h"
#include "host/trace/Trace.h"
#include "host/worker/ModuleWorker.h"
#include "host/worker/Sandbox.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

#if !defined(_WIN32)
constexpr int kRounds = 11;
constexpr std::size_t kCommandFrames = 1000;
constexpr std::size_t kFrames = 10'000;
constexpr double kStartTarget = 15;
constexpr double kFrameTarget = 1.25;

// Plays every frame into the trace, the module in this process or in a worker.
void playInProcess(const Scenario& scenario, std::ostream& trace) {
  PluginHost host(TALLOWICK_MODULE);
  host.start();
  FramePlayer player(scenario);
  pluginsdk::sim::DrawList list;
  for (std::size_t i = 0; i < scenario.frames.size(); ++i) {
    player.playNext(host, list);
    writeFrameTrace(trace, i + 1, list);
  }
  host.stop();
}

void playInWorker(const Scenario& scenario, std::ostream& trace) {
  ModuleWorker module(
      TALLOWICK_MODULE, support::readFile(TALLOWICK_MODULE),
      {.program = TALLOWICK_HOST, .frameTimeout = {}, .failureSuffix = {}, .tools = {}});
  module.start({});
  module.play(scenario);
  pluginsdk::sim::DrawList list;
  for (std::size_t i = 0; i < scenario.frames.size(); ++i) {
    module.nextFrame(list);
    writeFrameTrace(trace, i + 1, list);
  }
  module.stop();
}

// `--in-process SCENARIO TRACE`: the run, as the host makes it, with the module in this process.
int runInProcess(const std::filesystem::path& scenarioPath,
                 const std::filesystem::path& tracePath) {
  RunFiles files;
  files.addInput("the scenario", scenarioPath);
  files.addInput("the module", TALLOWICK_MODULE);
  const std::size_t trace = files.addFileOrStream("the trace", tracePath);
  const Scenario scenario = parseScenario(support::readFile(scenarioPath), "bench");
  files.prepare();
  playInProcess(scenario, files.stream(trace));
  files.commit();
  return 0;
}

// The program run to its end, which must be status 0; its CPU time and its children's.
double commandCpu(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const support::TempDir& dir) {
  const double before = bench::cpuMilliseconds(RUSAGE_CHILDREN);
  const support::ProgramOutcome outcome = support::runProgram(program, arguments, dir.path());
  if (outcome.status != 0) {
    std::fprintf(stderr, "%s ended with status %d: %s\n", program.c_str(), outcome.status,
                 outcome.errors.c_str());
    std::exit(2);
  }
  return bench::cpuMilliseconds(RUSAGE_CHILDREN) - before;
}

// A worker started, its module loaded and unloaded, and ended: the wall time.
double startAndEndMilliseconds(const std::string& bytes) {
  const Clock::time_point start = Clock::now();
  ModuleWorker module(
      TALLOWICK_MODULE, bytes,
      {.program = TALLOWICK_HOST, .frameTimeout = {}, .failureSuffix = {}, .tools = {}});
  module.start({});
  module.stop();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The same, `count` at once: the median of their times.
double startsAtOnce(const std::string& bytes, int count) {
  std::vector<double> times(static_cast<std::size_t>(count));
  std::vector<std::thread> starts;
  for (double& time : times)
    starts.emplace_back([&bytes, &time] { time = startAndEndMilliseconds(bytes); });
  for (std::thread& start : starts)
    start.join();
  return bench::median(times);
}

double cpuOfAll() {
  return bench::cpuMilliseconds(RUSAGE_SELF) + bench::cpuMilliseconds(RUSAGE_CHILDREN);
}

struct Costs {
  double start = 0;                            // ms, one at a time
  double startsAtOnce = 0;                     // ms each, eight at once
  double inProcessFrame = 0, workerFrame = 0;  // us of CPU
};

// The worker's fixed cost and its cost a frame, as the sandbox is chosen now.
Costs measure(const std::string& json, const std::string& bytes) {
  std::vector<double> starts, together, inProcess, inWorker, startCpu;
  for (int round = 0; round < kRounds; ++round) {
    starts.push_back(startAndEndMilliseconds(bytes));
    together.push_back(startsAtOnce(bytes, 8));
    double before = cpuOfAll();
    startAndEndMilliseconds(bytes);
    startCpu.push_back(cpuOfAll() - before);
    std::ostringstream ownTrace, workerTrace;
    before = cpuOfAll();
    playInProcess(parseScenario(json, "bench"), ownTrace);
    inProcess.push_back(cpuOfAll() - before);
    before = cpuOfAll();
    playInWorker(parseScenario(json, "bench"), workerTrace);
    inWorker.push_back(cpuOfAll() - before);
    if (ownTrace.str() != workerTrace.str()) {
      std::fprintf(stderr, "the traces with and without a worker differ\n");
      std::exit(2);
    }
  }
  return {bench::median(starts), bench::median(together), bench::median(inProcess) * 1e3 / kFrames,
          (bench::median(inWorker) - bench::median(startCpu)) * 1e3 / kFrames};
}

#endif

// `--starts N`: each of 16 threads starts its share of the N workers, one after another.
int countStarts(int count) {
  constexpr int kAtOnce = 16;
  const std::string bytes = support::readFile(TALLOWICK_MODULE);
  std::atomic<int> next{0}, failed{0};
  std::mutex firstMutex;
  std::string first;
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < kAtOnce; ++i) {
    threads.emplace_back([&] {
      while (next++ < count) {
        try {
          ModuleWorker module(
              TALLOWICK_MODULE, bytes,
              {.program = TALLOWICK_HOST, .frameTimeout = {}, .failureSuffix = {}, .tools = {}});
          module.start({});
          module.stop();
        } catch (const HostError& error) {
          ++failed;
          const std::lock_guard lock(firstMutex);
          if (first.empty()) first = error.what();
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%d workers started, %d at once, in %.0f s: %d failed", count, kAtOnce, seconds,
              failed.load());
#if defined(_WIN32)
  std::printf(", %llu tries made again", static_cast<unsigned long long>(workerStartsTriedAgain()));
#endif
  std::printf("\n");
  if (!first.empty()) std::printf("the first failure: %s\n", first.c_str());
  return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--starts") == 0) return countStarts(std::atoi(argv[2]));
#if defined(_WIN32)
  std::fprintf(stderr, "usage (Windows): tallowick-worker-bench --starts N\n");
  return 2;
#else
  if (argc == 4 && std::strcmp(argv[1], "--in-process") == 0) return runInProcess(argv[2], argv[3]);

  const support::TempDir dir("worker-bench");
  const std::string scenarioPath =
      dir.write("long.json", bench::demoRepeated(kCommandFrames)).string();
  const std::string own = (dir / "own.trace").string();
  const std::string worker = (dir / "worker.trace").string();
  std::vector<double> ownCommands, workerCommands;
  for (int round = 0; round < kRounds; ++round) {
    ownCommands.push_back(commandCpu(argv[0], {"--in-process", scenarioPath, own}, dir));
    workerCommands.push_back(commandCpu(
        TALLOWICK_HOST,
        {"run", scenarioPath, "--module", TALLOWICK_MODULE, "--trace", worker, "--quiet"}, dir));
    if (support::readFile(own) != support::readFile(worker)) {
      std::fprintf(stderr, "the traces with and without a worker differ\n");
      return 2;
    }
  }
  std::printf("a %zu-frame run --trace: %.1f ms CPU in one process, %.1f ms with a worker: %.2fx\n",
              kCommandFrames, bench::median(ownCommands), bench::median(workerCommands),
              bench::median(workerCommands) / bench::median(ownCommands));

  const std::string json = bench::demoRepeated(kFrames);
  const std::string bytes = support::readFile(TALLOWICK_MODULE);
  bool missed = false;
  for (const bool sandboxed : {true, false}) {
    if (sandboxed && sandboxUnavailable()) {
      std::printf("sandboxed: none on this machine (%s)\n", sandboxUnavailable()->c_str());
      continue;
    }
    playInSandbox(sandboxed);
    const Costs costs = measure(json, bytes);
    const double ratio = costs.workerFrame / costs.inProcessFrame;
    const char* how = sandboxed ? "sandboxed" : "no sandbox";
    std::printf(
        "%s: a worker's start and end %.1f ms (target at most %.0f), %.1f ms each with 8 at "
        "once; a frame %.2f us of CPU against %.2f us in process: %.2fx (target at most %.2f)\n",
        how, costs.start, kStartTarget, costs.startsAtOnce, costs.workerFrame, costs.inProcessFrame,
        ratio, kFrameTarget);
    if (costs.start > kStartTarget) {
      std::printf("MISSED (%s start and end) by %.1f ms\n", how, costs.start - kStartTarget);
      missed = true;
    }
    if (ratio > kFrameTarget) {
      std::printf("MISSED (%s frame) by %.2fx\n", how, ratio - kFrameTarget);
      missed = true;
    }
  }
  return missed ? 1 : 0;
#endif
}

// What comparing two builds costs when nothing differs: `tallowick-host diff` of the module with
// itself over a scenario, against the two `run --trace` runs it replaces (the CPU time, user and
// system, of the host and its workers). Over the demo as it is, and over its frames repeated to
// 1,000, where the frames outweigh the processes' starts. The medians of 11 rounds; the target:
// at most 1.3 times. Exits 1 when it is missed, saying by how much (POSIX: it reads the CPU time
// of children).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/DemoRuns.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

constexpr int kRounds = 11;
constexpr double kTarget = 1.3;

// The host run to its end, which must be status 0; its CPU time.
double hostCpu(const support::TempDir& dir, const std::vector<std::string>& arguments) {
  const double before = bench::cpuMilliseconds(RUSAGE_CHILDREN);
  const support::ProgramOutcome outcome =
      support::runProgram(TALLOWICK_HOST, arguments, dir.path());
  if (outcome.status != 0) {
    std::fprintf(stderr, "the host ended with status %d: %s\n", outcome.status,
                 outcome.errors.c_str());
    std::exit(2);
  }
  return bench::cpuMilliseconds(RUSAGE_CHILDREN) - before;
}

// Returns whether the target was met.
bool measure(const char* what, const std::filesystem::path& scenario, const support::TempDir& dir) {
  const std::string module = TALLOWICK_MODULE;
  const std::string trace = (dir / "run.trace").string();
  std::vector<double> diffs, runs;
  for (int round = 0; round < kRounds; ++round) {
    diffs.push_back(hostCpu(dir, {"diff", module, module, scenario.string(), "--quiet"}));
    double both = 0;
    for (int run = 0; run < 2; ++run) {
      both +=
          hostCpu(dir, {"run", scenario.string(), "--module", module, "--trace", trace, "--quiet"});
    }
    runs.push_back(both);
  }
  const double ratio = bench::median(diffs) / bench::median(runs);
  std::printf(
      "%s: diff %.1f ms CPU, two runs with their traces %.1f ms: %.2fx (target at most "
      "%.1f)\n",
      what, bench::median(diffs), bench::median(runs), ratio, kTarget);
  if (ratio <= kTarget) return true;
  std::printf("MISSED by %.2fx\n", ratio - kTarget);
  return false;
}

}  // namespace

int main() {
  const support::TempDir dir("diff-bench");
  const std::filesystem::path longDemo = dir.write("long.json", bench::demoRepeated(1000));
  const bool demo = measure("the demo, 34 frames", TALLOWICK_DEMO, dir);
  const bool long_ = measure("its frames to 1,000", longDemo, dir);
  return demo && long_ ? 0 : 1;
}

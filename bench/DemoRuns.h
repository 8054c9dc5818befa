#pragma once

// What the benchmarks share: the demo made long, and the median of their rounds.

#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/Files.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

#if !defined(_WIN32)
// CPU time, user and system, of this process or of its children that ended (and theirs), in
// milliseconds.
inline double cpuMilliseconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  double total = 0;
  for (const timeval& time : {usage.ru_utime, usage.ru_stime})
    total += time.tv_sec * 1e3 + time.tv_usec / 1e3;
  return total;
}
#endif

// The demo's frames over and over, to `frames`, on its own canvas or this one.
inline std::string demoRepeated(std::size_t frames,
                                std::optional<std::pair<int, int>> canvas = std::nullopt) {
  nlohmann::json demo = nlohmann::json::parse(support::readFile(TALLOWICK_DEMO));
  const nlohmann::json own = demo["frames"];
  demo["frames"] = nlohmann::json::array();
  for (std::size_t i = 0; i < frames; ++i)
    demo["frames"].push_back(own[i % own.size()]);
  if (canvas) demo["canvas"] = {canvas->first, canvas->second};
  return demo.dump();
}

}  // namespace bench

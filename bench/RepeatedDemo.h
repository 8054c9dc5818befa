#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "support/Files.h"

// The demo (TALLOWICK_DEMO) with its frames over and over, to `frames`: a long run whose cost the
// frames outweigh, not the processes' starts.
inline std::string repeatedDemo(std::size_t frames) {
  nlohmann::json demo = nlohmann::json::parse(support::readFile(TALLOWICK_DEMO));
  const nlohmann::json own = demo["frames"];
  demo["frames"] = nlohmann::json::array();
  for (std::size_t i = 0; i < frames; ++i)
    demo["frames"].push_back(own[i % own.size()]);
  return demo.dump();
}

#pragma once

#include <ostream>

#include "pluginsdk/sim/DrawList.h"

namespace pluginsdk::sim {

// A recorded call as its trace line, so that a failed expectation reads like a trace.
void PrintTo(const DrawCall& call, std::ostream* out);

}  // namespace pluginsdk::sim

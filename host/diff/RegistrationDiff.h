#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "host/worker/ModuleWorker.h"
#include "pluginsdk/sim/Settings.h"

// What one build's module registered as its load hook ended: its export record, its settings
// and how many draw callbacks.
struct Registration {
  const ModuleRecord& record;
  const std::deque<pluginsdk::sim::Setting>& settings;
  std::size_t drawCallbacks = 0;
};

// Each difference between what OLD and NEW registered, one line each, settings first in the
// order OLD registered them and then NEW's own: `setting "tlwPosX": default "2" in OLD, "5" in
// NEW`, `setting "tlwHue" only in NEW: default "0", range 0 to 360, ...`, `export record version
// "1.0" in OLD, "1.1" in NEW`. Empty when they registered the same.
std::vector<std::string> registrationDifferences(const Registration& oldBuild,
                                                 const Registration& newBuild);

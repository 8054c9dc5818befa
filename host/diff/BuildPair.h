#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/common/HostError.h"
#include "host/diff/RegistrationDiff.h"
#include "host/worker/ModuleWorker.h"
#include "pluginsdk/sim/DrawList.h"

// One of the two builds compared: "OLD" or "NEW", its module file, and the file's bytes.
struct Build {
  std::string label;
  std::filesystem::path module;
  std::string bytes;
  WorkerTools tools;  // what its process starts under
};

// The failure `error` named with the build it is about: `NEW (build/x.so): ...`, or `NEW: ...`
// when the message begins with the module's path already; its status stays.
HostError namedForBuild(const Build& build, const HostError& error);

// Two builds, each playing in a worker process of its own, driven in step: the same saved
// settings, the same scenario, one frame of each at a time. A failure of either throws HostError
// named for its build and the scenario, with the phase and frame the worker named; both workers
// end with this.
class BuildPair {
 public:
  // Starts both workers; `scenario` names what they play in messages.
  BuildPair(const Build& oldBuild, const Build& newBuild, const WorkerOptions& options,
            std::string scenario);

  // Both load hooks, each with the saved settings it registered (a setting that one build
  // alone registers is applied to that build alone).
  void start(const std::map<std::string, std::string>& saved);
  ModuleWorker& oldWorker() { return *old_; }
  ModuleWorker& newWorker() { return *new_; }
  Registration registration(ModuleWorker& worker) const;

  void play(const Scenario& scenario);
  // Each build's next frame.
  void nextFrame(pluginsdk::sim::DrawList& oldList, pluginsdk::sim::DrawList& newList);
  // Both modules unloaded and their workers ended cleanly.
  void stop();

 private:
  // A step of one build's worker; its failure named for the build and the scenario.
  template <typename Step>
  void on(const Build& build, std::optional<ModuleWorker>& worker, Step step);
  template <typename Step>
  void each(Step step);

  const Build& oldBuild_;
  const Build& newBuild_;
  std::string scenario_;
  std::optional<ModuleWorker> old_;
  std::optional<ModuleWorker> new_;
};

/*
 * Drives two module workers in step and names the build in whatever HostError they throw. The
 * constructor fills both workers, and the later calls dereference them without a check. Steps go
 * through on(), OLD before NEW, so when OLD fails NEW's step does not run.
 */
#include "host/diff/BuildPair.h"

#include "host/common/MessageText.h"

HostError namedForBuild(const Build& build, const HostError& error) {
  const std::string path = pathInMessage(build.module);
  const std::string message = error.what();
  // The colon matters: a message about "build/x.so.bak: ..." does not count as beginning with
  // "build/x.so".
  if (message.starts_with(path + ":"))
    return HostError(error.exitStatus(), build.label + ": " + message);
  return HostError(error.exitStatus(), build.label + " (" + path + "): " + message);
}

// Takes the optional rather than the worker, so that the constructor can create the worker inside
// the step and have a failed start named too. Other exceptions pass through unchanged.
template <typename Step>
void BuildPair::on(const Build& build, std::optional<ModuleWorker>& worker, Step step) {
  try {
    step(worker);
  } catch (const HostError& error) {
    throw HostError(error.exitStatus(), build.label + " (" + pathInMessage(build.module) +
                                            "), playing " + scenario_ + ": " + error.what());
  }
}

template <typename Step>
void BuildPair::each(Step step) {
  on(oldBuild_, old_, step);
  on(newBuild_, new_, step);
}

// The builds are kept by reference and must outlive the pair.
BuildPair::BuildPair(const Build& oldBuild, const Build& newBuild, const WorkerOptions& options,
                     std::string scenario)
    : oldBuild_(oldBuild), newBuild_(newBuild), scenario_(std::move(scenario)) {
  // Each worker gets a copy of the shared options with its own build's tools.
  const auto startedFor = [&](const Build& build) {
    WorkerOptions own = options;
    own.tools = build.tools;
    return own;
  };
  on(oldBuild_, old_, [&](std::optional<ModuleWorker>& worker) {
    worker.emplace(oldBuild_.module, oldBuild_.bytes, startedFor(oldBuild_));
  });
  on(newBuild_, new_, [&](std::optional<ModuleWorker>& worker) {
    worker.emplace(newBuild_.module, newBuild_.bytes, startedFor(newBuild_));
  });
}

void BuildPair::start(const std::map<std::string, std::string>& saved) {
  each([&](std::optional<ModuleWorker>& worker) { worker->start(saved); });
}

Registration BuildPair::registration(ModuleWorker& worker) const {
  return {worker.record(), worker.settings().all(), worker.drawCallbacks()};
}

void BuildPair::play(const Scenario& scenario) {
  each([&](std::optional<ModuleWorker>& worker) { worker->play(scenario); });
}

// Spelled out instead of using each(), because each build fills a different list.
void BuildPair::nextFrame(pluginsdk::sim::DrawList& oldList, pluginsdk::sim::DrawList& newList) {
  on(oldBuild_, old_, [&](std::optional<ModuleWorker>& worker) { worker->nextFrame(oldList); });
  on(newBuild_, new_, [&](std::optional<ModuleWorker>& worker) { worker->nextFrame(newList); });
}

void BuildPair::stop() {
  each([](std::optional<ModuleWorker>& worker) { worker->stop(); });
}

#include <fstream>
#include <iostream>

#include "host/Commands.h"
#include "host/HostError.h"
#include "host/PluginHost.h"
#include "host/Scenario.h"
#include "host/SimWorld.h"
#include "host/TraceCanvas.h"

namespace {

// Every setting that the scenario names must be one that the plug-in registered; checked before
// the first frame so that a bad name draws nothing.
void checkSettingNames(const Scenario& scenario, pluginsdk::sim::Settings& settings,
                       const std::string& source) {
  const auto check = [&](const SettingValue& value) {
    if (settings.find(value.name) == nullptr) {
      throw HostError(HostError::kBadInput, source + ": " + value.path +
                                                ": the plug-in registered no setting named \"" +
                                                value.name + "\"");
    }
  };
  for (const SettingValue& value : scenario.savedSettings)
    check(value);
  for (const FramePatch& frame : scenario.frames) {
    for (const SettingValue& value : frame.settings)
      check(value);
  }
}

}  // namespace

int runScenario(const RunOptions& options) {
  const Scenario scenario = loadScenario(options.scenario);
  const std::string source = options.scenario.string();

  PluginHost host(options.module);
  for (const SettingValue& value : scenario.savedSettings) {
    host.settings().saved[value.name] = value.text;
  }
  host.start();
  checkSettingNames(scenario, host.settings(), source);

  // Opened only once the run is known to be good, so that a bad run leaves the file as it was.
  std::ofstream traceFile;
  std::ostream* trace = nullptr;
  if (options.trace) {
    if (*options.trace == "-") {
      trace = &std::cout;
    } else {
      traceFile.open(*options.trace, std::ios::binary | std::ios::trunc);
      if (!traceFile) {
        throw HostError(HostError::kBadInput, options.trace->string() + ": cannot write the trace");
      }
      trace = &traceFile;
    }
  }

  std::ofstream discard;  // a stream in a failed state swallows output: no trace asked for
  discard.setstate(std::ios::badbit);
  std::ostream& out = trace != nullptr ? *trace : discard;

  WorldSpec world = scenario.initial;
  SimWorld simWorld;
  for (std::size_t i = 0; i < scenario.frames.size(); ++i) {
    const FramePatch& frame = scenario.frames[i];
    frame.applyTo(world);
    for (const SettingValue& value : frame.settings)
      host.settings().set(value.name, value.text);
    simWorld.build(world, host.game());

    out << "frame " << (i + 1) << "\n";
    TraceCanvas canvas(out, world.canvas);
    host.drawFrame(canvas);
  }
  host.stop();

  if (trace != nullptr) {
    trace->flush();
    if (!*trace) {
      throw HostError(HostError::kBadInput, (*options.trace == "-" ? std::string("standard output")
                                                                   : options.trace->string()) +
                                                ": writing the trace failed");
    }
  }
  return 0;
}

#include <fstream>
#include <iostream>

#include "host/Commands.h"
#include "host/HostError.h"
#include "host/PathText.h"
#include "host/Platform.h"
#include "host/loader/PluginHost.h"
#include "host/picture/FramePictures.h"
#include "host/scenario/ConfigFile.h"
#include "host/scenario/Scenario.h"
#include "host/trace/Trace.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/World.h"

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

// A saved value for a setting that the plug-in registered must be a number; other plug-ins'
// settings pass through unread.
void checkConfigValues(const ConfigFile& config, pluginsdk::sim::Settings& settings,
                       const std::string& source) {
  for (const ConfigFile::Entry& entry : config.entries()) {
    if (settings.find(entry.name) == nullptr) continue;
    if (!pluginsdk::sim::parseSettingNumber(entry.value)) {
      throw HostError(HostError::kBadInput, source + ":" + std::to_string(entry.line) +
                                                ": the value of " + entry.name + ", \"" +
                                                entry.value + "\", is not a finite number");
    }
  }
}

}  // namespace

int runScenario(const RunOptions& options) {
  const Scenario scenario = loadScenario(options.scenario);
  const std::string source = pathText(options.scenario);
  std::optional<ConfigFile> config;
  if (options.config) config = ConfigFile::load(*options.config);
  std::optional<FramePictures> pictures;
  if (options.png) {
    pictures.emplace(PictureOptions{*options.png, options.background, options.font,
                                    !options.quiet && standardErrorIsTerminal()},
                     scenario, source);
  }

  PluginHost host(options.module);
  if (config) {
    for (const ConfigFile::Entry& entry : config->entries())
      host.settings().saved[entry.name] = entry.value;
  }
  // The scenario's saved settings are applied after the config file's, so they win.
  for (const SettingValue& value : scenario.savedSettings) {
    host.settings().saved[value.name] = value.text;
  }
  host.start();
  if (config) checkConfigValues(*config, host.settings(), pathText(*options.config));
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
        throw HostError(HostError::kBadInput,
                        pathText(*options.trace) + ": cannot write the trace");
      }
      trace = &traceFile;
    }
  }

  WorldSpec world = scenario.initial;
  pluginsdk::sim::World simWorld;
  pluginsdk::sim::DrawList drawList;
  for (std::size_t i = 0; i < scenario.frames.size(); ++i) {
    const FramePatch& frame = scenario.frames[i];
    frame.applyTo(world);
    for (const SettingValue& value : frame.settings)
      host.settings().set(value.name, value.text);
    simWorld.build(world, host.game());

    drawList.begin(world.canvas);
    host.drawFrame(drawList);
    if (trace != nullptr) writeFrameTrace(*trace, i + 1, drawList);
    if (pictures) pictures->picture(i + 1, drawList);
  }
  if (pictures) pictures->finish();
  host.stop();

  if (config) {
    for (const pluginsdk::sim::Setting& setting : host.settings().all()) {
      if (setting.saveToConfig) config->set(setting.name, setting.value);
    }
    config->save(*options.config);
  }

  if (trace != nullptr) {
    trace->flush();
    if (!*trace) {
      throw HostError(HostError::kBadInput, (*options.trace == "-" ? std::string("standard output")
                                                                   : pathText(*options.trace)) +
                                                ": writing the trace failed");
    }
  }
  return 0;
}

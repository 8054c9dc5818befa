#include <iostream>
#include <span>
#include <vector>

#include "host/Commands.h"
#include "host/HostError.h"
#include "host/PathText.h"
#include "host/Platform.h"
#include "host/TraceOutput.h"
#include "host/files/FileReplacement.h"
#include "host/files/InputGuard.h"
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

// The run's inputs, which no output may overwrite.
std::vector<NamedInput> runInputs(const RunOptions& options,
                                  const std::optional<FramePictures>& pictures) {
  std::vector<NamedInput> inputs = {{"the scenario", options.scenario},
                                    {"the module", options.module}};
  if (options.background) inputs.push_back({"the background", *options.background});
  if (pictures) inputs.push_back({"the font", pictures->fontFile()});
  if (options.config) inputs.push_back({"the saved settings", *options.config});
  return inputs;
}

}  // namespace

int runScenario(const RunOptions& options) {
  const Scenario scenario = loadScenario(options.scenario);
  const std::string source = pathText(options.scenario);
  std::optional<ConfigFile> config;
  if (options.config) config = ConfigFile::load(*options.config).value_or(ConfigFile{});
  std::optional<FramePictures> pictures;
  if (options.png) {
    pictures.emplace(PictureOptions{*options.png, options.background, options.font,
                                    !options.quiet && standardErrorIsTerminal()},
                     scenario, source);
  }
  const std::vector<NamedInput> inputs = runInputs(options, pictures);
  if (options.trace && *options.trace != "-")
    refuseOverwritingInput(*options.trace, "the trace", inputs);
  if (options.config) {
    // The saved settings are rewritten, but never over another input.
    refuseOverwritingInput(*options.config, "the saved settings",
                           std::span(inputs).first(inputs.size() - 1));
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

  // Every output is made ready once the run is known to be good and before the first frame, so
  // that a run that cannot write its results fails before drawing and leaves every file as it
  // was.
  std::optional<FileReplacement> savedSettings;
  if (options.config) savedSettings.emplace(*options.config, "the saved settings");
  std::optional<TraceOutput> trace;
  if (options.trace) trace.emplace(*options.trace);
  if (pictures) pictures->prepareFolder(inputs);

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
    if (trace) writeFrameTrace(trace->stream(), i + 1, drawList);
    if (pictures) pictures->picture(i + 1, drawList);
  }
  if (pictures) pictures->finish();
  host.stop();
  if (trace) trace->finish();

  if (config) {
    for (const pluginsdk::sim::Setting& setting : host.settings().all()) {
      if (setting.saveToConfig) config->set(setting.name, setting.value);
    }
    // Nothing changed, nothing written: the file and its links stay as they are.
    if (!config->changed()) return 0;
    savedSettings->write(config->text());
    savedSettings->commit();
    if (savedSettings->linkCount() > 1) {
      std::cerr << "tallowick-host: note: " << pathText(*options.config) << " had "
                << savedSettings->linkCount()
                << " names (hard links); only this one has the new settings, the others keep "
                   "the old\n";
    }
  }
  return 0;
}

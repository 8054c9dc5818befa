#include <fstream>
#include <iostream>
#include <sstream>

#include "host/Commands.h"
#include "host/HostError.h"
#include "host/MessageText.h"
#include "host/Platform.h"
#include "host/RunReport.h"
#include "host/loader/PluginHost.h"
#include "host/picture/ContactSheet.h"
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
                                                ": the plug-in registered no setting named " +
                                                quotedInput(value.name));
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
                                                ": the value of " + excerpt(entry.name) + ", " +
                                                quotedInput(entry.value) +
                                                ", is not a finite number");
    }
  }
}

// "-" reads the scenario from standard input, as the trace's "-" writes to standard output.
Scenario readScenario(const std::filesystem::path& path) {
  if (path != "-") return loadScenario(path);
  std::ostringstream text;
  text << std::cin.rdbuf();
  if (std::cin.bad())
    throw HostError(HostError::kBadInput, "standard input: cannot read the scenario");
  return parseScenario(text.str(), "standard input");
}

// Whether the draw callbacks drew anything in this frame: the box, or any part of it.
bool drewAnything(const pluginsdk::sim::DrawList& frame) {
  for (const pluginsdk::sim::DrawCall& call : frame.calls()) {
    if (call.kind == pluginsdk::sim::DrawCall::Kind::drawRect ||
        call.kind == pluginsdk::sim::DrawCall::Kind::drawString) {
      return true;
    }
  }
  return false;
}

}  // namespace

int runScenario(const RunOptions& options) {
  const Scenario scenario = readScenario(options.scenario);
  const std::string source = options.scenario == "-" ? "standard input" : options.scenario.string();
  std::optional<ConfigFile> config;
  if (options.config) config = ConfigFile::load(*options.config);
  // The sheet is checked first: a sheet that cannot be made leaves no empty picture folder.
  std::optional<ContactSheet> sheet;
  if (options.sheet) sheet.emplace(*options.sheet, scenario.frames.size());
  std::optional<FramePictures> pictures;
  if (options.png || options.sheet) {
    pictures.emplace(PictureOptions{options.png, options.background, options.font}, scenario,
                     source);
  }
  RunReport report(std::cerr, standardErrorIsTerminal(), options.quiet);
  RunOutcome outcome;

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
  if (config) checkConfigValues(*config, host.settings(), options.config->string());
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
    const bool drawn = drewAnything(drawList);
    ++outcome.framesPlayed;
    if (drawn) ++outcome.framesWithBox;
    if (trace != nullptr) writeFrameTrace(*trace, i + 1, drawList);
    if (pictures) {
      const Image& picture = pictures->picture(i + 1, drawList);
      if (sheet) sheet->add(i + 1, picture, drawList.size(), drawn, pictures->font());
      report.progress("tallowick-host: frame " + std::to_string(i + 1) + " of " +
                      std::to_string(scenario.frames.size()) + " pictured");
    }
  }
  if (sheet) sheet->write();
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
                                                                   : options.trace->string()) +
                                                ": writing the trace failed");
    }
    outcome.trace = *options.trace == "-" ? "standard output" : options.trace->string();
  }
  outcome.pictures = options.png;
  outcome.sheet = options.sheet;
  report.finish(outcome);
  return 0;
}

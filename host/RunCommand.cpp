#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "host/Platform.h"
#include "host/RunReport.h"
#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/PathText.h"
#include "host/files/FileReplacement.h"
#include "host/files/InputFile.h"
#include "host/files/InputGuard.h"
#include "host/loader/PluginHost.h"
#include "host/picture/ContactSheet.h"
#include "host/picture/FramePictures.h"
#include "host/picture/PictureFolder.h"
#include "host/picture/PngFile.h"
#include "host/scenario/ConfigFile.h"
#include "host/scenario/Scenario.h"
#include "host/trace/Trace.h"
#include "host/trace/TraceOutput.h"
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

// "-" reads the scenario from standard input, as the trace's "-" writes to standard output;
// within the same limit as a scenario file, so that an endless stream is refused, not read until
// memory runs out.
Scenario readScenario(const std::filesystem::path& path) {
  if (path != "-") return loadScenario(path);
  std::string text;
  char buffer[65536];
  while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
    if (text.size() > kMaxTextInputBytes) {
      throw HostError(HostError::kBadInput,
                      "standard input: cannot read the scenario: more than the " +
                          std::to_string(kMaxTextInputBytes) + " bytes that this host reads");
    }
  }
  if (std::cin.bad())
    throw HostError(HostError::kBadInput, "standard input: cannot read the scenario");
  return parseScenario(text, "standard input");
}

// The run's inputs, which no output may overwrite.
std::vector<NamedInput> runInputs(const RunOptions& options) {
  std::vector<NamedInput> inputs = {{"the module", options.module}};
  if (options.scenario != "-") inputs.push_back({"the scenario", options.scenario});
  if (options.background) inputs.push_back({"the background", *options.background});
  if (options.font) inputs.push_back({"the font", *options.font});
  if (options.config) inputs.push_back({"the saved settings", *options.config});
  return inputs;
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

// Every frame's canvas must be one that can be pictured; checked before anything is drawn.
void checkPictureCanvases(const Scenario& scenario, const std::string& source) {
  Vector2 canvas = scenario.initial.canvas;
  for (std::size_t i = 0; i < scenario.frames.size(); ++i) {
    if (scenario.frames[i].canvas) canvas = *scenario.frames[i].canvas;
    const std::string problem = unpicturableCanvas(canvas);
    if (!problem.empty()) {
      throw HostError(HostError::kBadInput, source + ": frame " + std::to_string(i + 1) +
                                                " (frames[" + std::to_string(i) + "]): " + problem);
    }
  }
}

}  // namespace

int runScenario(const RunOptions& options) {
  const Scenario scenario = readScenario(options.scenario);
  const std::string source =
      options.scenario == "-" ? "standard input" : pathText(options.scenario);
  std::optional<ConfigFile> config;
  if (options.config) config = ConfigFile::load(*options.config).value_or(ConfigFile{});
  // The sheet is checked first: a sheet that cannot be made leaves no empty picture folder.
  std::optional<ContactSheet> sheet;
  if (options.sheet) sheet.emplace(*options.sheet, scenario.frames.size());
  std::optional<FramePictures> pictures;
  if (options.png || options.sheet) {
    checkPictureCanvases(scenario, source);
    pictures.emplace(PictureOptions{options.background, options.font});
  }
  std::optional<PictureFolder> folder;
  if (options.png) folder.emplace(*options.png, scenario.frames.size());
  const std::vector<NamedInput> inputs = runInputs(options);
  if (options.trace && *options.trace != "-")
    refuseOverwritingInput(*options.trace, "the trace", inputs);
  if (options.sheet) refuseOverwritingInput(*options.sheet, "the sheet", inputs);
  if (options.config) {
    // The saved settings are rewritten, but never over another input.
    refuseOverwritingInput(*options.config, "the saved settings",
                           std::span(inputs).first(inputs.size() - 1));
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
  if (config) checkConfigValues(*config, host.settings(), pathText(*options.config));
  checkSettingNames(scenario, host.settings(), source);

  // Every output is made ready once the run is known to be good and before the first frame, so
  // that a run that cannot write its results fails before drawing and leaves every file as it
  // was.
  std::optional<FileReplacement> savedSettings;
  if (options.config) savedSettings.emplace(*options.config, "the saved settings");
  std::optional<TraceOutput> trace;
  if (options.trace) trace.emplace(*options.trace);
  if (folder) folder->prepare(inputs);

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
    if (trace) writeFrameTrace(trace->stream(), i + 1, drawList);
    if (pictures) {
      const Image& picture = pictures->paint(drawList);
      if (folder) folder->write(i + 1, encodePng(picture));
      if (sheet) sheet->add(i + 1, picture, drawList.size(), drawn, pictures->font());
      report.progress("tallowick-host: frame " + std::to_string(i + 1) + " of " +
                      std::to_string(scenario.frames.size()) + " pictured");
    }
  }
  if (sheet) replaceFile(*options.sheet, sheet->png(), "the sheet");
  if (folder) folder->finish();
  host.stop();
  if (trace) trace->finish();

  if (config) {
    for (const pluginsdk::sim::Setting& setting : host.settings().all()) {
      if (setting.saveToConfig) config->set(setting.name, setting.value);
    }
    // Nothing changed, nothing written: the file and its links stay as they are.
    if (config->changed()) {
      savedSettings->write(config->text());
      savedSettings->commit();
      if (savedSettings->linkCount() > 1) {
        std::cerr << "tallowick-host: note: " << pathText(*options.config) << " had "
                  << savedSettings->linkCount()
                  << " names (hard links); only this one has the new settings, the others keep "
                     "the old\n";
      }
    }
  }
  if (options.trace) {
    outcome.trace = *options.trace == "-" ? "standard output" : pathText(*options.trace);
  }
  outcome.pictures = options.png;
  outcome.sheet = options.sheet;
  report.finish(outcome);
  return 0;
}

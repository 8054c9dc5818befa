#include <charconv>
#include <iostream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "host/cli/Commands.h"
#include "host/cli/Platform.h"
#include "host/cli/RunReport.h"
#include "host/common/FileError.h"
#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/PathText.h"
#include "host/files/InputFile.h"
#include "host/files/RunFiles.h"
#include "host/loader/ModuleLibrary.h"
#include "host/picture/ContactSheet.h"
#include "host/picture/FramePictures.h"
#include "host/picture/PictureNames.h"
#include "host/picture/PngFile.h"
#include "host/play/ScenarioPlay.h"
#include "host/scenario/ConfigFile.h"
#include "host/scenario/NoBoxReason.h"
#include "host/scenario/Scenario.h"
#include "host/trace/Trace.h"
#include "host/worker/ModuleWorker.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/World.h"

namespace {

// The scenario's text. "-" reads it from standard input, as the trace's "-" writes to standard
// output; within the same limit as a scenario file, so that an endless stream is refused, not
// read until memory runs out.
std::string readScenarioText(const std::filesystem::path& path) {
  if (path != "-")
    return readInputFile(path, {.what = "the scenario", .maxBytes = kMaxTextInputBytes});
  if (standardStreamWasClosed(0)) {
    throw HostError(HostError::kBadInput,
                    "standard input: cannot read the scenario: standard input is closed");
  }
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
  return text;
}

// Pictures of an earlier run in the folder that this run does not replace (frames beyond this
// run's last, or numbered in another width): said, not removed, as they are the user's files.
void noteEarlierPictures(const std::filesystem::path& folder, std::size_t frameCount) {
  std::size_t stale = 0;
  std::string first;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = pathText(entry->path().filename());
    const std::optional<std::size_t> number = pictureNumber(name);
    if (!number ||
        (*number >= 1 && *number <= frameCount && name == pictureFileName(*number, frameCount))) {
      continue;
    }
    ++stale;
    if (first.empty() || name < first) first = name;
  }
  if (stale == 0) return;
  std::cerr << "tallowick-host: note: " << pathInMessage(folder) << " holds " << stale
            << (stale == 1 ? " picture" : " pictures") << " that this run does not write (first "
            << first << "), left from an earlier run; they are not this run's frames\n";
}

}  // namespace

std::optional<std::chrono::milliseconds> frameTimeoutFrom(std::string_view text) {
  double seconds = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0) ||
      seconds > 86400) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

std::string frameTimeoutProblem(std::string_view text) {
  if (frameTimeoutFrom(text)) return "";
  return "--frame-timeout takes seconds from 0 (no limit) to 86400, got " + quotedInput(text);
}

void addHostInputs(RunFiles& files) {
  // The SDK library that the host loaded, and the module with it.
  files.addInput("the SDK library", sdkLibraryPath());
  files.addInput("the host program", executablePath());
  if (hostProgram() != executablePath()) files.addInput("the host program", hostProgram());
}

int runScenario(const RunOptions& options) {
  // Every file the run reads and writes, named before anything is read: a path that no output
  // may have (`-` for the settings, an empty one) is refused at once.
  RunFiles files;
  const bool fromStandardInput = options.scenario == "-";
  if (fromStandardInput) {
    files.addStandardInput("the scenario");
  } else {
    files.addInput("the scenario", options.scenario);
  }
  files.addInput("the module", options.module);
  addHostInputs(files);
  if (options.background) files.addInput("the background", *options.background);
  std::optional<std::size_t> traceOutput;
  if (options.trace) traceOutput = files.addFileOrStream("the trace", *options.trace);
  std::optional<std::size_t> sheetOutput;
  if (options.sheet) sheetOutput = files.addFile("the sheet", *options.sheet);
  std::optional<std::size_t> settingsInput;
  std::optional<std::size_t> settingsOutput;
  if (options.config) {
    settingsInput = files.addInput("the saved settings", *options.config);
    settingsOutput = files.addFile("the saved settings", *options.config, settingsInput);
  }

  const std::string source = fromStandardInput ? "standard input" : pathInMessage(options.scenario);
  const std::string scenarioText = readScenarioText(options.scenario);
  const Scenario scenario = parseScenario(scenarioText, source);
  for (const std::string& warning : scenario.warnings)
    std::cerr << "tallowick-host: warning: " << warning << "\n";
  std::optional<ConfigFile> config;
  if (options.config) {
    // Read through the run's files, which look again at the commit: settings edited by someone
    // else meanwhile are never written over.
    const std::optional<std::string> text = files.readInput(
        *settingsInput, {.what = "the saved settings", .maxBytes = kMaxTextInputBytes});
    config = text ? ConfigFile::loaded(*text, pathInMessage(*options.config)) : ConfigFile{};
  }
  std::optional<FramePictures> pictures;
  if (options.png || options.sheet) {
    checkPictureCanvases(scenario, source);
    pictures.emplace(PictureOptions{options.background, options.font});
    if (options.font) files.addInput("the font", *options.font);
  }
  std::vector<std::size_t> pictureOutputs;
  if (options.png) {
    files.addFolder("the picture folder", *options.png);
    for (std::size_t i = 1; i <= scenario.frames.size(); ++i) {
      pictureOutputs.push_back(
          files.addFile("the picture", *options.png / pictureFileName(i, scenario.frames.size())));
    }
  }
  RunReport report(std::cerr, standardErrorIsTerminal(), options.quiet);
  RunOutcome outcome;

  // The module plays in a process of its own, which holds none of these files.
  ModuleWorker module(options.module, readModuleFile(options.module),
                      {.program = hostProgram(),
                       .frameTimeout = options.frameTimeout,
                       .failureSuffix = "; the run's files are left as they were",
                       .tools = options.tools});
  module.start(savedSettingsFor(config ? &*config : nullptr, scenario));
  if (config) checkConfigValues(*config, module.settings(), pathInMessage(*options.config));
  if (config)
    noteNoneRegistered(*config, module.settings(), pathInMessage(*options.config), std::cerr);
  checkSettingNames(scenario, module.settings(), source);

  // The last check before the first frame, once the run is known to be good: every output can be
  // written, and none is an input or another output.
  files.prepare();
  if (files.leftoversRemoved() > 0) {
    std::cerr << "tallowick-host: note: removed " << files.leftoversRemoved()
              << (files.leftoversRemoved() == 1 ? " temporary folder" : " temporary folders")
              << " left by runs that ended early\n";
  }
  if (options.png) noteEarlierPictures(*options.png, scenario.frames.size());
  std::optional<ContactSheet> sheet;
  if (options.sheet) sheet.emplace(*options.sheet, scenario.frames.size());

  module.play(scenario);
  pluginsdk::sim::DrawList drawList;
  for (std::size_t i = 0; i < scenario.frames.size(); ++i) {
    module.nextFrame(drawList);
    if (i == 0) {
      WorldSpec world = scenario.initial;
      scenario.frames[0].applyTo(world);
      outcome.firstFrameWithoutBox = noBoxReason(world, module.settings());
    }
    const bool drawn = drewAnything(drawList);
    ++outcome.framesPlayed;
    if (drawn) ++outcome.framesDrawn;
    if (traceOutput) writeFrameTrace(files.stream(*traceOutput), i + 1, drawList);
    if (pictures) {
      const Image& picture = pictures->paint(drawList);
      if (options.png) files.put(pictureOutputs[i], encodePng(picture));
      if (sheet) sheet->add(i + 1, picture, drawList.size(), drawn, pictures->font());
      report.progress("tallowick-host: frame " + std::to_string(i + 1) + " of " +
                      std::to_string(scenario.frames.size()) + " pictured");
    }
  }
  if (sheet) files.put(*sheetOutput, sheet->png());
  // The commit waits for the worker's clean ending.
  module.stop();

  if (config) {
    for (const pluginsdk::sim::Setting& setting : module.settings().all()) {
      if (setting.saveToConfig) config->set(setting.name, setting.value);
    }
    const std::string text = config->text();
    // Nothing changed, nothing written: the file and its links stay as they are. Nor is a file
    // written that the next run would refuse to read.
    if (!config->changed()) {
      files.leaveAsItIs(*settingsOutput);
    } else if (text.size() > kMaxTextInputBytes) {
      throw HostError(HostError::kBadInput,
                      fileError(*options.config, "cannot rewrite the saved settings",
                                std::to_string(text.size()) + " bytes, more than the " +
                                    std::to_string(kMaxTextInputBytes) +
                                    " that this host reads; the file is left as it was"));
    } else {
      files.put(*settingsOutput, text);
      outcome.savedSettings = options.config;
    }
  }
  files.commit();
  if (config && config->changed() && files.linkCount(*settingsOutput) > 1) {
    std::cerr << "tallowick-host: note: " << pathInMessage(*options.config) << " had "
              << files.linkCount(*settingsOutput)
              << " names (hard links); only this one has the new settings, the others keep "
                 "the old\n";
  }
  if (options.trace) {
    outcome.trace = *options.trace == "-" ? "standard output" : pathInMessage(*options.trace);
  }
  outcome.pictures = options.png;
  outcome.sheet = options.sheet;
  report.finish(outcome);
  return 0;
}

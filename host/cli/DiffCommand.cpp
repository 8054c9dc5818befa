/*
 * Plays each given scenario through an old and a new build of a module and tells where the drawn
 * frames differ. runDiff names its files, reads both builds, then reads and checks the scenarios
 * before any is played. For each scenario compareScenario starts a fresh pair of workers and hands
 * their frames, in step, to a FrameComparison. The list of registration differences is shared
 * across scenarios: the first fills it, the later ones leave it alone. Results are printed as they
 * come and collected for the optional HTML report, and the return value tells whether any frame
 * differed.
 */
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/Commands.h"
#include "host/cli/Platform.h"
#include "host/common/FileError.h"
#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/diff/BuildPair.h"
#include "host/diff/DiffReport.h"
#include "host/diff/FrameComparison.h"
#include "host/diff/LineDiff.h"
#include "host/diff/RegistrationDiff.h"
#include "host/files/InputFile.h"
#include "host/files/RunFiles.h"
#include "host/loader/ModuleLibrary.h"
#include "host/picture/FramePictures.h"
#include "host/play/ScenarioPlay.h"
#include "host/scenario/ConfigFile.h"
#include "host/scenario/Scenario.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/Settings.h"

namespace {

struct ScenarioInput {
  std::string name;  // its path as given
  std::string text;
  Scenario parsed;
};

// A read failure is thrown again through namedForBuild, which gets the build with its label and
// path already set, so the error can tell OLD from NEW.
Build readBuild(std::string label, const std::filesystem::path& module, WorkerTools tools) {
  Build build{std::move(label), module, {}, std::move(tools)};
  try {
    build.bytes = readModuleFile(module);
  } catch (const HostError& error) {
    throw namedForBuild(build, error);
  }
  return build;
}

// Every setting that either build registered, for the checks of names and saved values: a
// setting that one build alone registers is no error for the other.
pluginsdk::sim::Settings eitherBuilds(BuildPair& pair) {
  pluginsdk::sim::Settings either;
  for (ModuleWorker* worker : {&pair.oldWorker(), &pair.newWorker()}) {
    for (const pluginsdk::sim::Setting& setting : worker->settings().all())
      either.add(setting);
  }
  return either;
}

// The scenario played through both builds, its frames compared as they come.
ScenarioDifferences compareScenario(const Build& oldBuild, const Build& newBuild,
                                    const ScenarioInput& scenario,
                                    const std::optional<ConfigFile>& config,
                                    const DiffOptions& options, FramePictures* pictures,
                                    std::optional<std::vector<std::string>>& registration) {
  // The tools stay empty here because each Build brings its own from readBuild.
  BuildPair pair(oldBuild, newBuild,
                 {.program = hostProgram(),
                  .frameTimeout = options.frameTimeout,
                  .failureSuffix = options.report ? "; the report is not written" : "",
                  .tools = {}},
                 scenario.name);
  pair.start(savedSettingsFor(config ? &*config : nullptr, scenario.parsed));
  // An empty list still counts as filled, so two builds that register the same things are compared
  // once, not again for each scenario.
  if (!registration) {
    registration = registrationDifferences(pair.registration(pair.oldWorker()),
                                           pair.registration(pair.newWorker()));
  }
  pluginsdk::sim::Settings either = eitherBuilds(pair);
  if (config) {
    // config is set only when options.config is, so the dereference holds. --quiet drops the note
    // below, not this check.
    checkConfigValues(*config, either, pathInMessage(*options.config));
    if (!options.quiet)
      noteNoneRegistered(*config, either, pathInMessage(*options.config), std::cerr);
  }
  checkSettingNames(scenario.parsed, either, scenario.name);

  pair.play(scenario.parsed);
  FrameComparison comparison(scenario.name, scenario.parsed.frames.size(), pictures);
  pluginsdk::sim::DrawList oldFrame;
  pluginsdk::sim::DrawList newFrame;
  for (std::size_t i = 0; i < scenario.parsed.frames.size(); ++i) {
    pair.nextFrame(oldFrame, newFrame);
    comparison.add(i + 1, oldFrame, newFrame);
  }
  pair.stop();
  return comparison.result();
}

// The scenario's line and, when a frame differs, the first one's calls as diff -u shows them.
void printScenario(const ScenarioDifferences& scenario, const Build& oldBuild,
                   const Build& newBuild) {
  std::cout << summaryLine(scenario) << "\n";
  // With no frame kept to show, the summary line is all that is printed.
  if (scenario.shown.empty()) return;
  const ShownFrame& first = scenario.shown.front();
  // For frame 3 the headings read "OLD frame 3 (path)" and "NEW frame 3 (path)", each with its own
  // module's path.
  const std::string frame = " frame " + std::to_string(first.number) + " (";
  std::cout << unifiedDiff(first.oldCalls, first.newCalls,
                           "OLD" + frame + pathInMessage(oldBuild.module) + ")",
                           "NEW" + frame + pathInMessage(newBuild.module) + ")");
}

}  // namespace

int runDiff(const DiffOptions& options) {
  // Every file the comparison reads, and the one it writes, named before anything is read.
  RunFiles files;
  files.addInput("OLD, the module", options.oldModule);
  files.addInput("NEW, the module", options.newModule);
  addHostInputs(files);
  for (const std::filesystem::path& scenario : options.scenarios)
    files.addInput("the scenario", scenario);
  // Set exactly when options.config is, which lets the read further down dereference it.
  std::optional<std::size_t> settingsInput;
  if (options.config) settingsInput = files.addInput("the saved settings", *options.config);
  if (options.background) files.addInput("the background", *options.background);
  if (options.font) files.addInput("the font", *options.font);
  std::optional<std::size_t> reportOutput;
  if (options.report) reportOutput = files.addFile("the report", *options.report);

  const Build oldBuild = readBuild("OLD", options.oldModule, options.oldTools);
  const Build newBuild = readBuild("NEW", options.newModule, options.newTools);
  // Every scenario is read and checked before the first is played: a bad one is found at once.
  std::vector<ScenarioInput> scenarios;
  for (const std::filesystem::path& path : options.scenarios) {
    // This reference is good until the next emplace_back, which may move the elements; it is not
    // used past its own iteration.
    ScenarioInput& scenario = scenarios.emplace_back();
    scenario.name = pathInMessage(path);
    scenario.text = readInputFile(path, {.what = "the scenario", .maxBytes = kMaxTextInputBytes});
    scenario.parsed = parseScenario(scenario.text, scenario.name);
    // --quiet says nothing but errors: no warning either.
    for (const std::string& warning : scenario.parsed.warnings) {
      if (!options.quiet) std::cerr << "tallowick-host: warning: " << warning << "\n";
    }
    // Pictures are painted for the report alone, so without one the canvases go unchecked.
    if (options.report) checkPictureCanvases(scenario.parsed, scenario.name);
  }
  std::optional<ConfigFile> config;
  if (options.config) {
    const std::optional<std::string> text = files.readInput(
        *settingsInput, {.what = "the saved settings", .maxBytes = kMaxTextInputBytes});
    // Read, never written: there is nothing to make when it does not exist.
    if (!text) {
      throw HostError(HostError::kBadInput,
                      fileError(*options.config, "cannot read the saved settings", "no such file"));
    }
    config = ConfigFile::loaded(*text, pathInMessage(*options.config));
  }
  std::optional<FramePictures> pictures;
  // Without a report this stays empty, and compareScenario gets a null pointer in place of the
  // pictures.
  if (options.report) pictures.emplace(PictureOptions{options.background, options.font});
  // Comes after the inputs are read and before the first frame, so a problem found here costs no
  // play.
  files.prepare();

  std::optional<std::vector<std::string>> registration;
  std::vector<ScenarioDifferences> results;
  bool differs = false;
  for (const ScenarioInput& scenario : scenarios) {
    // Taken before the call below, which fills registration and would make this false for the
    // first scenario too.
    const bool first = !registration;
    results.push_back(compareScenario(oldBuild, newBuild, scenario, config, options,
                                      pictures ? &*pictures : nullptr, registration));
    // What the modules registered is said before any frame.
    if (first && !options.quiet) {
      for (const std::string& line : *registration)
        std::cout << "registered: " << line << "\n";
    }
    if (!options.quiet) printScenario(results.back(), oldBuild, newBuild);
    // Frames alone decide this: builds whose registrations differ but whose frames match still
    // return kDiffSame.
    differs = differs || !results.back().differing.empty();
  }
  if (reportOutput) {
    // Reached after the last scenario, so an exception thrown during play skips both this and the
    // commit.
    files.put(*reportOutput, diffReportHtml({pathText(options.oldModule),
                                             pathText(options.newModule), *registration},
                                            results));
  }
  files.commit();
  return differs ? kDiffDiffers : kDiffSame;
}

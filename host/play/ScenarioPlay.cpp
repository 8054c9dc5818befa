/*
 * Checks a scenario and its saved settings against what the plug-in registered, then plays the
 * frames one by one. The checks throw HostError at the first bad value and change nothing, so they
 * belong before the first frame. Playing carries state forward: each frame's patch is applied on
 * top of the world that the frames before it left.
 */
#include "host/play/ScenarioPlay.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/NearestName.h"
#include "host/picture/FramePictures.h"
#include "host/scenario/SettingNumber.h"

namespace {

// The views borrow the names held by `settings`, which must outlive them.
std::vector<std::string_view> registeredNames(const pluginsdk::sim::Settings& settings) {
  std::vector<std::string_view> names;
  for (const pluginsdk::sim::Setting& setting : settings.all())
    names.emplace_back(setting.name);
  return names;
}

// `"tlwShowStats", "tlwPosX" and "tlwPosY"`, or `none`.
std::string listedNames(const std::vector<std::string_view>& names) {
  if (names.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with "and", those between with a comma: of three names, the second
    // follows ", " and the third " and ". A single name gets neither.
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += quotedInput(names[i]);
  }
  return text;
}

}  // namespace

std::string unknownSettingMessage(std::string_view name, const pluginsdk::sim::Settings& settings) {
  const std::vector<std::string_view> names = registeredNames(settings);
  return "the plug-in registered no setting named " + quotedInput(name) + didYouMean(name, names) +
         " (it registered " + listedNames(names) + ")";
}

void checkSettingNames(const Scenario& scenario, pluginsdk::sim::Settings& settings,
                       const std::string& source) {
  const auto check = [&](const SettingValue& value) {
    if (settings.find(value.name) == nullptr) {
      throw HostError(HostError::kBadInput, source + ": " + value.path + ": " +
                                                unknownSettingMessage(value.name, settings));
    }
  };
  // The settings in force at the start are checked first, then each frame's in order, so the error
  // names the earliest bad one in that order.
  for (const SettingValue& value : scenario.savedSettings)
    check(value);
  for (const FramePatch& frame : scenario.frames) {
    for (const SettingValue& value : frame.settings)
      check(value);
  }
}

void checkConfigValues(const ConfigFile& config, pluginsdk::sim::Settings& settings,
                       const std::string& source) {
  // Every line is checked, even one that a later line of the same name overrides.
  for (const ConfigFile::Entry& entry : config.entries()) {
    if (settings.find(entry.name) == nullptr) continue;
    if (!pluginsdk::sim::parseSettingNumber(entry.value)) {
      throw HostError(HostError::kBadInput, source + ":" + std::to_string(entry.line) +
                                                ": the value of " + excerpt(entry.name) + ": " +
                                                settingNumberRefusal(entry.value));
    }
  }
}

void noteNoneRegistered(const ConfigFile& config, const pluginsdk::sim::Settings& settings,
                        const std::string& source, std::ostream& out) {
  const std::vector<ConfigFile::Entry> entries = config.entries();
  const std::vector<std::string_view> names = registeredNames(settings);
  // With no saved settings there is nothing to report, and with none registered no name could
  // match.
  if (entries.empty() || names.empty()) return;
  for (const ConfigFile::Entry& entry : entries) {
    // One registered name is enough to stay silent: the file then applies at least in part.
    if (std::find(names.begin(), names.end(), entry.name) != names.end()) return;
  }
  out << "tallowick-host: note: " << source
      << " names none of the plug-in's settings (it registered " << listedNames(names)
      << "): nothing in it applied; its lines are kept, and the plug-in's own are added as it "
         "unloads\n";
}

std::map<std::string, std::string> savedSettingsFor(const ConfigFile* config,
                                                    const Scenario& scenario) {
  std::map<std::string, std::string> saved;
  if (config != nullptr) {
    // Assigning, rather than inserting, lets the last line of a repeated name win, which is also
    // the line that ConfigFile::set changes.
    for (const ConfigFile::Entry& entry : config->entries())
      saved[entry.name] = entry.value;
  }
  for (const SettingValue& value : scenario.savedSettings)
    saved[value.name] = value.text;
  return saved;
}

void checkPictureCanvases(const Scenario& scenario, const std::string& source) {
  // A frame that sets no canvas keeps the one before it, so the canvas is carried along as it is
  // in playing. The message counts both ways: i = 2 reads "frame 3 (frames[2])".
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

// Only rectangles and strings count; a frame whose calls are all of other kinds drew nothing.
bool drewAnything(const pluginsdk::sim::DrawList& frame) {
  for (const pluginsdk::sim::DrawCall& call : frame.calls()) {
    if (call.kind == pluginsdk::sim::DrawCall::Kind::drawRect ||
        call.kind == pluginsdk::sim::DrawCall::Kind::drawString) {
      return true;
    }
  }
  return false;
}

// Call this at most frameCount() times: next_ is not checked against the number of frames.
void FramePlayer::playNext(PluginHost& host, pluginsdk::sim::DrawList& drawList) {
  const FramePatch& frame = scenario_.frames[next_];
  frame.applyTo(world_);
  // Set before drawFrame, so that the new values are already in place for the frame that names
  // them.
  for (const SettingValue& value : frame.settings)
    host.settings().set(value.name, value.text);
  simWorld_.build(world_, host.game());
  drawList.begin(world_.canvas);
  // Advanced before the call, so the plug-in host gets frame numbers from 1: frames[0] is drawn as
  // frame 1.
  ++next_;
  host.drawFrame(drawList, next_);
}

#include "host/play/ScenarioPlay.h"

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/picture/FramePictures.h"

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

bool drewAnything(const pluginsdk::sim::DrawList& frame) {
  for (const pluginsdk::sim::DrawCall& call : frame.calls()) {
    if (call.kind == pluginsdk::sim::DrawCall::Kind::drawRect ||
        call.kind == pluginsdk::sim::DrawCall::Kind::drawString) {
      return true;
    }
  }
  return false;
}

void FramePlayer::playNext(PluginHost& host, pluginsdk::sim::DrawList& drawList) {
  const FramePatch& frame = scenario_.frames[next_];
  frame.applyTo(world_);
  for (const SettingValue& value : frame.settings)
    host.settings().set(value.name, value.text);
  simWorld_.build(world_, host.game());
  drawList.begin(world_.canvas);
  ++next_;
  host.drawFrame(drawList, next_);
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pluginsdk/Types.h"
#include "pluginsdk/sim/World.h"

// A scripted replay: the world the host simulates, and how it changes from frame to frame.

// One setting value, with the JSON path it came from for messages.
struct SettingValue {
  std::string name;
  std::string text;
  std::string path;
};

using pluginsdk::sim::CameraSpec;
using pluginsdk::sim::CarSpec;
using pluginsdk::sim::WorldSpec;

// The keys a frame replaces before it is drawn; absent keys stay as they were.
struct FramePatch {
  std::optional<Vector2> canvas;
  std::optional<bool> inReplay;
  std::optional<bool> replayEvent;
  std::optional<std::vector<LinearColor>> teams;
  std::optional<std::vector<pluginsdk::sim::Player>> players;
  std::optional<std::vector<CarSpec>> cars;
  std::optional<CameraSpec> camera;
  std::vector<SettingValue> settings;  // console input, applied in order

  void applyTo(WorldSpec& world) const;
};

struct Scenario {
  std::vector<SettingValue> savedSettings;  // the host's saved configuration
  WorldSpec initial;
  std::vector<FramePatch> frames;
  // What is allowed but most likely a mistake (a colour component outside 0 to 1), each with
  // the source name and the JSON path; the run goes on, so that wild values stay playable.
  std::vector<std::string> warnings;
};

// Parses and checks a scenario. Throws HostError (kBadInput) with the source name, the JSON path
// and what is wrong.
Scenario parseScenario(std::string_view json, const std::string& sourceName);
Scenario loadScenario(const std::filesystem::path& path);

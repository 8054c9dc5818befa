#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pluginsdk/Types.h"

// A scripted replay: the world the host simulates, and how it changes from frame to frame.

struct PlayerSpec {
  std::string name;
  std::uint8_t team = 0;
  std::int32_t score = 0;
  std::int32_t goals = 0;
  std::int32_t assists = 0;
  std::int32_t saves = 0;
  std::int32_t shots = 0;
};

struct CarSpec {
  enum class Kind { nullCar, noPlayer, player };
  Kind kind = Kind::nullCar;
  std::size_t player = 0;  // index into the players, for Kind::player
};

struct CameraSpec {
  bool exists = true;
  std::optional<std::size_t> follows;  // index into the players
};

// One setting value, with the JSON path it came from for messages.
struct SettingValue {
  std::string name;
  std::string text;
  std::string path;
};

// Everything the host shows the plug-in in one frame.
struct WorldSpec {
  Vector2 canvas{1920, 1080};
  bool inReplay = true;
  bool replayEvent = true;
  std::vector<LinearColor> teams{{0.35f, 0.55f, 1.0f, 1.0f}, {1.0f, 0.6f, 0.2f, 1.0f}};
  std::vector<PlayerSpec> players;
  std::vector<CarSpec> cars;
  CameraSpec camera;
};

// The keys a frame replaces before it is drawn; absent keys stay as they were.
struct FramePatch {
  std::optional<Vector2> canvas;
  std::optional<bool> inReplay;
  std::optional<bool> replayEvent;
  std::optional<std::vector<LinearColor>> teams;
  std::optional<std::vector<PlayerSpec>> players;
  std::optional<std::vector<CarSpec>> cars;
  std::optional<CameraSpec> camera;
  std::vector<SettingValue> settings;  // console input, applied in order

  void applyTo(WorldSpec& world) const;
};

struct Scenario {
  std::vector<SettingValue> savedSettings;  // the host's saved configuration
  WorldSpec initial;
  std::vector<FramePatch> frames;
};

// Parses and checks a scenario. Throws HostError (kBadInput) with the source name, the JSON path
// and what is wrong.
Scenario parseScenario(std::string_view json, const std::string& sourceName);
Scenario loadScenario(const std::filesystem::path& path);

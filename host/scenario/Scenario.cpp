/*
 * Turns a scenario's JSON text into a starting world, the settings saved before play and a patch
 * for each frame. loadScenario reads the file, and parseScenario parses its text and hands the
 * tree to a Parser. There, an object's keys are checked before patch() sends each value to the
 * reader for its key, with the JSON path carried along for messages. The first error ends the
 * parse with a HostError, while odd colours only add warnings, handed over with the result. Player
 * indexes are checked last, by walking the frames in order, since they depend on the world that
 * earlier patches have built.
 */
#include "host/scenario/Scenario.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/NearestName.h"
#include "host/common/PathText.h"
#include "host/files/InputFile.h"
#include "host/scenario/SettingNumber.h"
#include "pluginsdk/sim/Settings.h"

using nlohmann::json;
using pluginsdk::sim::Player;

namespace {

// The 8-bit channel the stats box draws for a colour component: 255 times it, truncated toward
// zero (saturating at the 32-bit limits), its low 8 bits.
std::uint8_t drawnChannel(float component) {
  // For example, 1.5 gives 382.5, cut to 382, whose low 8 bits are 126; a full 255 gives 65025,
  // whose low 8 bits are 1.
  const float scaled = component * 255.0f;
  std::int32_t whole = 0;
  // Converting a float that does not fit the integer is undefined in C++, so both limits are
  // tested first. The product may also overflow to infinity, which these tests catch. Saturated
  // values end as 255 at the top limit and 0 at the bottom one.
  if (scaled >= 2147483648.0f) {
    whole = std::numeric_limits<std::int32_t>::max();
  } else if (scaled < -2147483648.0f) {
    whole = std::numeric_limits<std::int32_t>::min();
  } else {
    whole = static_cast<std::int32_t>(scaled);
  }
  // A negative number wraps: -0.5 gives -127, which becomes 129.
  return static_cast<std::uint8_t>(whole);
}

// Reads one parsed tree. The readers check a value's type before they take it, so that a wrong
// type ends in fail() with its path and not in the JSON library's own exception.
class Parser {
 public:
  explicit Parser(std::string sourceName) : source_(std::move(sourceName)) {}

  // Never returns, which lets callers go on as if their check had held. An empty path means the
  // top level and is left out of the message.
  [[noreturn]] void fail(const std::string& path, const std::string& what) const {
    throw HostError(HostError::kBadInput,
                    source_ + ": " + (path.empty() ? "" : path + ": ") + what);
  }

  // Names a value for a message without its content; only numbers are written out.
  static std::string describe(const json& value) {
    switch (value.type()) {
      case json::value_t::null:
        return "null";
      case json::value_t::boolean:
        return "a boolean";
      case json::value_t::string:
        return "a string";
      case json::value_t::array:
        return "an array";
      case json::value_t::object:
        return "an object";
      default:
        return value.dump();
    }
  }

  // Refuses unknown keys but does not ask for any to be present: that is require()'s part, and
  // optional keys are simply looked up.
  void expectObject(const json& value, const std::string& path,
                    std::span<const std::string_view> keys) const {
    if (!value.is_object()) fail(path, "expected an object, got " + describe(value));
    for (const auto& item : value.items()) {
      if (std::find(keys.begin(), keys.end(), item.key()) == keys.end())
        fail(path, "unknown key " + quotedInput(item.key()) + didYouMean(item.key(), keys));
    }
  }
  // Lets callers write the keys in braces. The span points into the list's own array, which lives
  // until the call ends, so it must not be kept.
  void expectObject(const json& value, const std::string& path,
                    std::initializer_list<std::string_view> keys) const {
    expectObject(value, path, std::span(keys.begin(), keys.size()));
  }

  // A key whose value is null counts as present, which cars() and camera() rely on to tell null
  // from missing. The reference points into the tree.
  const json& require(const json& object, const std::string& path, const char* key) const {
    const auto found = object.find(key);
    if (found == object.end()) fail(path, std::string("missing key \"") + key + "\"");
    return *found;
  }

  // `max` must not be negative, and `min` must not be above 0, because the unsigned branch tests
  // the upper limit alone.
  std::int64_t integer(const json& value, const std::string& path, std::int64_t min,
                       std::int64_t max, const char* what) const {
    // An array or object is named, not written out: writing it out recurses once per level of
    // nesting, and a hostile file nests deep enough to overflow the stack.
    const auto outOfRange = [&] {
      fail(path, std::string("expected ") + what + ", got " +
                     (value.is_structured() ? describe(value) : value.dump()));
    };
    if (value.is_number_unsigned()) {
      // Compared as unsigned before the cast: 18446744073709551615 would turn into -1 as a signed
      // number and slip under the limit.
      if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) outOfRange();
      return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    // The JSON parser stores whole numbers of 0 or more as unsigned, so negative ones are what
    // arrive here. A number written with a fraction, even 3.0, is a float and is refused.
    if (!value.is_number_integer()) outOfRange();
    const auto number = value.get<std::int64_t>();
    if (number < min || number > max) outOfRange();
    return number;
  }

  std::int32_t int32(const json& value, const std::string& path) const {
    return static_cast<std::int32_t>(integer(value, path, std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max(),
                                             "a signed 32-bit integer"));
  }

  // Checks only the number itself; whether such a player exists is left to checkReferences().
  std::size_t index(const json& value, const std::string& path) const {
    return static_cast<std::size_t>(integer(
        value, path, 0, std::numeric_limits<std::int32_t>::max(), "a player index (0 or more)"));
  }

  bool boolean(const json& value, const std::string& path) const {
    if (!value.is_boolean()) fail(path, "expected true or false, got " + describe(value));
    return value.get<bool>();
  }

  const json& array(const json& value, const std::string& path) const {
    if (!value.is_array()) fail(path, "expected an array, got " + describe(value));
    return value;
  }

  float float32(const json& value, const std::string& path) const {
    if (!value.is_number()) fail(path, "expected a number, got " + describe(value));
    const double number = value.get<double>();
    // Tested as a double, since narrowing one beyond the float range is undefined.
    if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) {
      fail(path, "expected a number that fits a 32-bit float, got " + value.dump());
    }
    return static_cast<float>(number);
  }

  // Checks the form only, so zero and negative sizes pass; whether a canvas can be pictured is for
  // checkPictureCanvases().
  Vector2 canvas(const json& value, const std::string& path) const {
    if (!value.is_array() || value.size() != 2) {
      fail(path, "expected [width, height], got " + describe(value));
    }
    return {int32(value[0], path + "[0]"), int32(value[1], path + "[1]")};
  }

  // A colour component is a fraction, 1 for full. One outside 0 to 1 (most often a 0 to 255
  // value) is played as it is, as a host would hand it over, with a warning.
  float colorComponent(const json& value, const std::string& path) {
    const float component = float32(value, path);
    if (component < 0.0f || component > 1.0f) {
      warnings_.push_back(source_ + ": " + path + ": " + value.dump() +
                          " is outside 0 to 1, the scale of a colour component (1 is full); "
                          "Tallowick's box draws it as " +
                          std::to_string(drawnChannel(component)) + " of 255");
    }
    return component;
  }

  std::vector<LinearColor> teams(const json& value, const std::string& path) {
    std::vector<LinearColor> result;
    // The loop's condition calls array() before the first element is touched, so a value that is
    // no array fails here with its path. An empty array gives an empty list, which replaces the
    // world's list, unlike an absent key.
    for (std::size_t i = 0; i < array(value, path).size(); ++i) {
      const std::string teamPath = path + "[" + std::to_string(i) + "]";
      expectObject(value[i], teamPath, {"fontColor"});
      const std::string colorPath = teamPath + ".fontColor";
      const json& color = require(value[i], teamPath, "fontColor");
      if (!color.is_array() || color.size() != 4) {
        fail(colorPath, "expected [r, g, b, a], got " + describe(color));
      }
      LinearColor parsed{};
      // Ties the order in the JSON array, r, g, b, a, to the fields.
      float* const components[] = {&parsed.R, &parsed.G, &parsed.B, &parsed.A};
      for (std::size_t c = 0; c < 4; ++c)
        *components[c] = colorComponent(color[c], colorPath + "[" + std::to_string(c) + "]");
      result.push_back(parsed);
    }
    return result;
  }

  std::vector<Player> players(const json& value, const std::string& path) const {
    std::vector<Player> result;
    for (std::size_t i = 0; i < array(value, path).size(); ++i) {
      const std::string playerPath = path + "[" + std::to_string(i) + "]";
      const json& entry = value[i];
      expectObject(entry, playerPath,
                   {"name", "team", "score", "goals", "assists", "saves", "shots"});
      Player player;
      const json& name = require(entry, playerPath, "name");
      if (!name.is_string()) fail(playerPath + ".name", "expected a string, got " + describe(name));
      player.name = name.get<std::string>();
      // The team and the stats may be left out and then keep Player's defaults. They do not carry
      // over from an earlier frame, because a patch replaces the whole list of players.
      if (entry.contains("team")) {
        player.team = static_cast<std::uint8_t>(
            integer(entry["team"], playerPath + ".team", 0, 255, "a team number from 0 to 255"));
      }
      const std::pair<const char*, std::int32_t Player::*> stats[] = {{"score", &Player::score},
                                                                      {"goals", &Player::goals},
                                                                      {"assists", &Player::assists},
                                                                      {"saves", &Player::saves},
                                                                      {"shots", &Player::shots}};
      for (const auto& [key, field] : stats) {
        if (entry.contains(key)) player.*field = int32(entry[key], playerPath + "." + key);
      }
      result.push_back(std::move(player));
    }
    return result;
  }

  std::vector<CarSpec> cars(const json& value, const std::string& path) const {
    std::vector<CarSpec> result;
    for (std::size_t i = 0; i < array(value, path).size(); ++i) {
      const std::string carPath = path + "[" + std::to_string(i) + "]";
      const json& entry = value[i];
      CarSpec car;
      // Three forms are told apart: null leaves the CarSpec at its defaults, {"player": null} is a
      // car with no player, and {"player": 2} is the car of players[2].
      if (!entry.is_null()) {
        expectObject(entry, carPath, {"player"});
        const json& player = require(entry, carPath, "player");
        car.kind = player.is_null() ? CarSpec::Kind::noPlayer : CarSpec::Kind::player;
        if (!player.is_null()) car.player = index(player, carPath + ".player");
      }
      result.push_back(car);
    }
    return result;
  }

  CameraSpec camera(const json& value, const std::string& path) const {
    CameraSpec result;
    // A null camera is no camera at all, whereas {"follows": null} is a camera that follows
    // nobody.
    if (value.is_null()) {
      result.exists = false;
      return result;
    }
    expectObject(value, path, {"follows"});
    const json& follows = require(value, path, "follows");
    if (!follows.is_null()) result.follows = index(follows, path + ".follows");
    return result;
  }

  std::vector<SettingValue> settings(const json& value, const std::string& path) const {
    if (!value.is_object()) fail(path, "expected an object, got " + describe(value));
    std::vector<SettingValue> result;
    for (const auto& item : value.items()) {
      const std::string settingPath = path + "." + excerpt(item.key());
      std::string text;
      if (item.value().is_string()) {
        text = item.value().get<std::string>();
      } else if (item.value().is_number()) {
        // Settings are kept as text, so a JSON number is written back out: 2.50 becomes "2.5".
        // Strings and numbers then pass the same check.
        text = item.value().dump();
      } else {
        fail(settingPath, "expected a number or a string, got " + describe(item.value()));
      }
      if (!pluginsdk::sim::parseSettingNumber(text)) fail(settingPath, settingNumberRefusal(text));
      // The key is kept whole, though the path holds only an excerpt of it. The path goes along so
      // that a later check can still say where the setting stood.
      result.push_back({item.key(), std::move(text), settingPath});
    }
    return result;
  }

  // The keys that both the top level and a frame may hold.
  FramePatch patch(const json& object, const std::string& prefix) {
    // A member left unset means that the frame does not change it. Keys not matched below, such as
    // "frames", are passed over silently, so expectObject() must have run first.
    FramePatch patch;
    const auto at = [&](const char* key) { return prefix.empty() ? key : prefix + "." + key; };
    for (const auto& item : object.items()) {
      const std::string& key = item.key();
      const json& value = item.value();
      if (key == "canvas") {
        patch.canvas = canvas(value, at("canvas"));
      } else if (key == "settings") {
        patch.settings = settings(value, at("settings"));
      } else if (key == "inReplay") {
        patch.inReplay = boolean(value, at("inReplay"));
      } else if (key == "replayEvent") {
        patch.replayEvent = boolean(value, at("replayEvent"));
      } else if (key == "teams") {
        patch.teams = teams(value, at("teams"));
      } else if (key == "players") {
        patch.players = players(value, at("players"));
      } else if (key == "cars") {
        patch.cars = cars(value, at("cars"));
      } else if (key == "camera") {
        patch.camera = camera(value, at("camera"));
      }
    }
    return patch;
  }

  // Every player index must point at a player of the frame in which it is used.
  void checkReferences(const WorldSpec& world, std::size_t frame, const std::string& carsPath,
                       const std::string& cameraPath) const {
    const std::string inFrame = " (frame " + std::to_string(frame) + " has " +
                                std::to_string(world.players.size()) + " players)";
    // Blames the place that last set the cars, even if a later change of players broke the index.
    // If frames[2] cuts the players to one while the top level's cars[0] names player 1, the path
    // is cars[0].player and the note says frame 3.
    for (std::size_t i = 0; i < world.cars.size(); ++i) {
      const CarSpec& car = world.cars[i];
      if (car.kind == CarSpec::Kind::player && car.player >= world.players.size()) {
        fail(carsPath + "[" + std::to_string(i) + "].player",
             std::to_string(car.player) + " points at no player" + inFrame);
      }
    }
    if (world.camera.follows && *world.camera.follows >= world.players.size()) {
      fail(cameraPath + ".follows",
           std::to_string(*world.camera.follows) + " points at no player" + inFrame);
    }
  }

  Scenario scenario(const json& root) {
    // The keys of the top level: those of a frame, then "frames".
    static constexpr std::string_view kTopKeys[] = {"canvas",      "settings", "inReplay",
                                                    "replayEvent", "teams",    "players",
                                                    "cars",        "camera",   "frames"};
    // Drops the last key, so "frames" must stay last in the list; a frame that holds "frames" is
    // then refused as having an unknown key.
    const std::span<const std::string_view> kWorldKeys(kTopKeys, std::size(kTopKeys) - 1);
    if (!root.is_object()) fail("", "expected a JSON object at the top, got " + describe(root));
    expectObject(root, "", kTopKeys);

    Scenario result;
    FramePatch top = patch(root, "");
    // Top-level settings become the saved ones and no part of a frame's patch; a frame's own
    // settings stay in its patch.
    result.savedSettings = std::move(top.settings);
    top.settings.clear();
    top.applyTo(result.initial);

    if (root.contains("frames")) {
      const json& frames = array(root["frames"], "frames");
      // Refused before any output is made: a run of no frames would only leave empty files.
      if (frames.empty()) {
        fail("",
             "\"frames\" is empty: nothing to play; give one frame at least ({} plays the "
             "world above as it is)");
      }
      for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string framePath = "frames[" + std::to_string(i) + "]";
        expectObject(frames[i], framePath, kWorldKeys);
        result.frames.push_back(patch(frames[i], framePath));
      }
    } else {
      // Without "frames" the scenario plays one frame that changes nothing, so a parsed scenario
      // has at least one frame.
      result.frames.emplace_back();
    }

    // Walk the frames as the host will, checking each frame's references.
    WorldSpec world = result.initial;
    // Where the current cars and camera were last set; both must be updated before the frame is
    // checked.
    std::string carsPath = "cars";
    std::string cameraPath = "camera";
    for (std::size_t i = 0; i < result.frames.size(); ++i) {
      const FramePatch& frame = result.frames[i];
      const std::string framePath = "frames[" + std::to_string(i) + "]";
      if (frame.cars) carsPath = framePath + ".cars";
      if (frame.camera) cameraPath = framePath + ".camera";
      // Patches build on one another: what a frame leaves out stays as the frame before had it.
      frame.applyTo(world);
      checkReferences(world, i + 1, carsPath, cameraPath);
    }
    result.warnings = std::move(warnings_);
    return result;
  }

 private:
  std::string source_;
  // Gathered while patches are read and moved out by scenario(), so a Parser serves one scenario.
  std::vector<std::string> warnings_;
};

}  // namespace

// Lists are replaced whole, never merged. Settings are not applied here, as they are no part of
// this update of the world.
void FramePatch::applyTo(WorldSpec& world) const {
  if (canvas) world.canvas = *canvas;
  if (inReplay) world.inReplay = *inReplay;
  if (replayEvent) world.replayEvent = *replayEvent;
  if (teams) world.teams = *teams;
  if (players) world.players = *players;
  if (cars) world.cars = *cars;
  if (camera) world.camera = *camera;
}

Scenario parseScenario(std::string_view text, const std::string& sourceName) {
  Parser parser(sourceName);
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& error) {
    // Not only syntax errors: a number too large for any JSON number type (1e400) fails too.
    parser.fail("", "not valid JSON: " + excerpt(error.what(), 240));
  }
  // Runs outside the try block, so errors from here on depend on the readers' own type checks.
  return parser.scenario(root);
}

Scenario loadScenario(const std::filesystem::path& path) {
  const std::string text =
      readInputFile(path, {.what = "the scenario", .maxBytes = kMaxTextInputBytes});
  return parseScenario(text, pathInMessage(path));
}

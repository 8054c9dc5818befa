// Hostile input that a scenario file cannot carry (bytes that are not UTF-8, a 1 MiB name, NaN
// and infinite colours, setting values that the host did not clamp), drawn through the host's
// own path: the module loaded by PluginHost, the world built by the simulated game, every canvas
// call recorded, traced and, where the canvas can be pictured, drawn into a PNG. Each trace is
// compared byte for byte with the one checked in beside this file (TALLOWICK_UPDATE_EXPECTED=1
// rewrites them on purpose).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/loader/PluginHost.h"
#include "host/picture/FramePictures.h"
#include "host/picture/PngFile.h"
#include "host/scenario/Scenario.h"
#include "host/trace/Trace.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/World.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/Worlds.h"

namespace {

using support::Player;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

struct HostileFrame {
  WorldSpec world;
  // Written straight into the plug-in's bound values, unclamped, when present.
  std::optional<float> posX;
  std::optional<float> posY;
};

// A name too long to check in is written as its length, and where it was broken.
std::string abbreviated(const std::string& text, const std::string& longName) {
  if (longName.empty() || text.size() < longName.size()) return text;
  const std::string length = std::to_string(longName.size());
  if (text == longName) return "[the " + length + "-byte name]";
  const std::size_t at = text.find("-\n");
  if (at != std::string::npos && text.size() == longName.size() + 2 &&
      text.compare(0, at, longName, 0, at) == 0 &&
      text.compare(at + 2, std::string::npos, longName, at) == 0) {
    return "[the " + length + "-byte name, broken after byte " + std::to_string(at) + "]";
  }
  return "[a long text that is not the name]";
}

// The camera on a player who drives his own car.
HostileFrame watching(Player who, Vector2 canvas = {1920, 1080}) {
  return {support::watching(std::move(who), canvas), {}, {}};
}

Player player(std::string name, std::uint8_t team = 0) {
  return support::player(std::move(name), team);
}

// Draws the frames into the trace and, where the canvas can be pictured, into a PNG as well.
std::string drawFrames(const std::vector<HostileFrame>& frames, const std::string& longName,
                       const std::string& pictureName) {
  PluginHost host(TALLOWICK_MODULE);
  host.start();
  const auto bound = [&](const char* name) {
    pluginsdk::sim::Setting* setting = host.settings().find(name);
    EXPECT_TRUE(setting != nullptr && setting->boundFloats.size() == 1) << name;
    return setting == nullptr || setting->boundFloats.empty() ? nullptr
                                                              : setting->boundFloats[0].get();
  };
  float* posX = bound("tlwPosX");
  float* posY = bound("tlwPosY");
  pluginsdk::sim::World world;
  pluginsdk::sim::DrawList drawList;
  std::ostringstream out;
  FramePictures pictures({});
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const HostileFrame& frame = frames[i];
    if (frame.posX && posX != nullptr) *posX = *frame.posX;
    if (frame.posY && posY != nullptr) *posY = *frame.posY;
    world.build(frame.world, host.game());
    drawList.begin(frame.world.canvas);
    host.drawFrame(drawList);

    out << "frame " << (i + 1) << "\n";
    std::string lines;
    for (pluginsdk::sim::DrawCall call : drawList.calls()) {
      call.text = abbreviated(call.text, longName);
      appendTraceLine(lines, call);
    }
    out << lines;
    if (!unpicturableCanvas(frame.world.canvas).empty()) continue;
    EXPECT_FALSE(encodePng(pictures.paint(drawList)).empty()) << pictureName << " frame " << i + 1;
  }
  host.stop();
  return out.str();
}

void expectTrace(const std::string& name, const std::string& actual) {
  const std::string problem =
      support::compareWithExpected(std::string(HOSTILE_DIR) + "/" + name + ".trace", actual);
  EXPECT_TRUE(problem.empty()) << problem;
}

struct TraceCase {
  const char* name;
  std::vector<HostileFrame> (*frames)();
};

std::vector<HostileFrame> invalidUtf8Names() {
  std::vector<HostileFrame> frames;
  for (const char* name : {"\xff\xfe\xfd",           // bytes that never occur in UTF-8
                           "\xc3\x28",               // a lead byte without its continuation
                           "\xc0\xaf",               // an overlong '/'
                           "\xed\xa0\x80",           // a surrogate
                           "\xf4\x90\x80\x80",       // past U+10FFFF
                           "Kes\xe2\x82",            // cut short at the end
                           "\x80\x80\x80\x80\x80"})  // continuations alone
    frames.push_back(watching(player(name)));
  // Broken on a narrow canvas in the middle of a three-byte sequence.
  std::string euros;
  for (int i = 0; i < 20; ++i)
    euros += "\xe2\x82\xac";
  frames.push_back(watching(player(euros + "\xff"), {640, 360}));
  return frames;
}

std::string millionByteName() {
  std::string name;
  name.reserve(1 << 20);
  while (name.size() < (1u << 20))
    name += static_cast<char>(name.size() % 256);  // every byte: NUL, line feed, quote, 0xff
  return name;
}

std::vector<HostileFrame> millionByteNameFrames() {
  std::vector<HostileFrame> frames;
  for (const Vector2 canvas : {Vector2{1920, 1080}, Vector2{1280, 720}, Vector2{1, 1},
                               Vector2{2147483647, 2147483647}, Vector2{-1920, -1080}})
    frames.push_back(watching(player(millionByteName()), canvas));
  return frames;
}

std::vector<HostileFrame> unclampedSettings() {
  std::vector<HostileFrame> frames;
  const float values[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, -50.0f, 150.0f, 0.0f, 100.0f};
  for (const Vector2 canvas :
       {Vector2{1920, 1080}, Vector2{0, 0}, Vector2{2147483647, 2147483647}}) {
    for (const float value : values) {
      HostileFrame frame = watching(player("Kestrel"), canvas);
      frame.posX = value;
      frame.posY = value;
      frames.push_back(frame);
    }
  }
  // Each axis alone, the other at its default.
  for (const float value : {kNaN, kInf}) {
    HostileFrame x = watching(player("Kestrel"));
    x.posX = value;
    x.posY = 85.0f;
    HostileFrame y = watching(player("Kestrel"));
    y.posX = 2.0f;
    y.posY = value;
    frames.push_back(x);
    frames.push_back(y);
  }
  return frames;
}

std::vector<HostileFrame> wildTeamColors() {
  std::vector<HostileFrame> frames;
  const float channels[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 2.0f, -0.0f, 0.999f, 0.5f, -1.0f};
  for (const float value : channels) {
    HostileFrame frame = watching(player("Kestrel", 1));
    frame.world.teams = {{0.35f, 0.55f, 1.0f, 1.0f}, {value, value, value, value}};
    frames.push_back(frame);
  }
  // One channel at a time, so that each lands in its own place.
  HostileFrame mixed = watching(player("Kestrel", 0));
  mixed.world.teams = {{kNaN, kInf, -kInf, 2.0f}};
  frames.push_back(mixed);
  return frames;
}

void PrintTo(const TraceCase& c, std::ostream* out) {
  *out << c.name;
}

class HostileTraceTest : public ::testing::TestWithParam<TraceCase> {};

TEST_P(HostileTraceTest, DrawsTheCheckedInTrace) {
  const std::string longName = GetParam().frames == millionByteNameFrames ? millionByteName() : "";
  expectTrace(GetParam().name, drawFrames(GetParam().frames(), longName, GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileTraceTest,
                         ::testing::Values(TraceCase{"invalid-utf8-names", invalidUtf8Names},
                                           TraceCase{"million-byte-name", millionByteNameFrames},
                                           TraceCase{"unclamped-settings", unclampedSettings},
                                           TraceCase{"wild-team-colours", wildTeamColors}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace

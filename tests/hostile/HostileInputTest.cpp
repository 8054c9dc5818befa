// Hostile input that a scenario file cannot carry (bytes that are not UTF-8, a 1 MiB name, NaN
// and infinite colours, setting values that the host did not clamp), drawn through the host's
// own path: the module loaded by PluginHost, the world built by SimWorld, every canvas call
// traced by TraceCanvas and, where the canvas can be pictured, drawn into a PNG. Each trace is
// compared byte for byte with the one checked in beside this file (UPDATE_TRACES=1 rewrites them on
// purpose).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/FanOutCanvas.h"
#include "host/FramePictures.h"
#include "host/HostError.h"
#include "host/PluginHost.h"
#include "host/Scenario.h"
#include "host/SimWorld.h"
#include "host/TraceCanvas.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

struct HostileFrame {
  WorldSpec world;
  // Written straight into the plug-in's bound values, unclamped, when present.
  std::optional<float> posX;
  std::optional<float> posY;
};

// A trace canvas that writes a name too long to check in as its length, and where it was broken.
class AbbreviatingCanvas : public TraceCanvas {
 public:
  AbbreviatingCanvas(std::ostream& out, Vector2 size, const std::string& longName)
      : TraceCanvas(out, size), longName_(longName) {}

  void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow,
                  bool wrapText) override {
    TraceCanvas::DrawString(abbreviated(text), xScale, yScale, dropShadow, wrapText);
  }

 private:
  std::string abbreviated(const std::string& text) const {
    if (longName_.empty() || text.size() < longName_.size()) return text;
    const std::string length = std::to_string(longName_.size());
    if (text == longName_) return "[the " + length + "-byte name]";
    const std::size_t at = text.find("-\n");
    if (at != std::string::npos && text.size() == longName_.size() + 2 &&
        text.compare(0, at, longName_, 0, at) == 0 &&
        text.compare(at + 2, std::string::npos, longName_, at) == 0) {
      return "[the " + length + "-byte name, broken after byte " + std::to_string(at) + "]";
    }
    return "[a long text that is not the name]";
  }

  const std::string& longName_;
};

PlayerSpec player(std::string name, std::uint8_t team = 0) {
  PlayerSpec who;
  who.name = std::move(name);
  who.team = team;
  who.score = 420;
  who.goals = 2;
  who.assists = 1;
  who.saves = 3;
  who.shots = 5;
  return who;
}

// The camera on a player who drives his own car.
HostileFrame watching(PlayerSpec who, Vector2 canvas = {1920, 1080}) {
  HostileFrame frame;
  frame.world.canvas = canvas;
  frame.world.players = {std::move(who)};
  frame.world.cars = {{CarSpec::Kind::player, 0}};
  frame.world.camera.follows = 0;
  return frame;
}

bool picturable(Vector2 canvas) {
  return canvas.X >= 1 && canvas.Y >= 1 && canvas.X <= kMaxPictureSide &&
         canvas.Y <= kMaxPictureSide && std::int64_t{canvas.X} * canvas.Y <= kMaxPicturePixels;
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
  SimWorld simWorld;
  std::ostringstream out;
  const std::filesystem::path pictures =
      std::filesystem::path(::testing::TempDir()) / ("hostile-" + pictureName);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const HostileFrame& frame = frames[i];
    if (frame.posX && posX != nullptr) *posX = *frame.posX;
    if (frame.posY && posY != nullptr) *posY = *frame.posY;
    simWorld.build(frame.world, host.game());
    out << "frame " << (i + 1) << "\n";
    AbbreviatingCanvas trace(out, frame.world.canvas, longName);
    if (!picturable(frame.world.canvas)) {
      host.drawFrame(trace);
      continue;
    }
    Scenario oneFrame;
    oneFrame.initial.canvas = frame.world.canvas;
    oneFrame.frames.emplace_back();
    FramePictures picture({pictures, {}, {}, false}, oneFrame, pictureName);
    FanOutCanvas both({&trace, &picture.begin(i + 1, frame.world.canvas)});
    host.drawFrame(both);
    picture.end();
    const std::filesystem::path file = pictures / pictureFileName(i + 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(file) && std::filesystem::file_size(file) > 0)
        << "no picture " << file;
  }
  host.stop();
  return out.str();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void expectTrace(const std::string& name, const std::string& actual) {
  const std::string path = std::string(HOSTILE_DIR) + "/" + name + ".trace";
  if (std::getenv("UPDATE_TRACES") != nullptr) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
    return;
  }
  const std::string expected = readFile(path);
  ASSERT_FALSE(expected.empty()) << "no expected trace " << path;
  EXPECT_EQ(actual, expected) << "trace differs from " << path;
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

std::vector<HostileFrame> wildTeamColours() {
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
                                           TraceCase{"wild-team-colours", wildTeamColours}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// A value nested deeper than the stack can follow, where a number belongs, is rejected by its
// kind, not written out into the message.
TEST(HostileScenarioTest, DeeplyNestedValueWhereANumberBelongsIsRejected) {
  constexpr std::size_t kDepth = 500000;
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  struct Case {
    std::string json;
    std::string message;
  };
  const Case cases[] = {
      {R"({"canvas": [)" + deep + ", 0]}",
       "deep.json: canvas[0]: expected a signed 32-bit integer, got an array"},
      {R"({"players": [{"name": "a", "team": )" + deep + "}]}",
       "deep.json: players[0].team: expected a team number from 0 to 255, got an array"},
      {R"({"players": [{"name": "a"}], "camera": {"follows": )" + deep + "}}",
       "deep.json: camera.follows: expected a player index (0 or more), got an array"},
  };
  for (const Case& c : cases) {
    try {
      parseScenario(c.json, "deep.json");
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const HostError& error) {
      EXPECT_EQ(error.what(), c.message);
      EXPECT_EQ(error.exitStatus(), HostError::kBadInput);
    }
  }
}

// A number too large for any JSON number type is the file's fault, reported as bad input.
TEST(HostileScenarioTest, NumberBeyondEveryNumberTypeIsRejectedAsBadJson) {
  for (const char* json :
       {R"({"canvas": [1e400, 0]})", R"({"teams": [{"fontColor": [1, -1e999, 1, 1]}]})"}) {
    try {
      parseScenario(json, "huge.json");
      ADD_FAILURE() << "accepted " << json;
    } catch (const HostError& error) {
      EXPECT_EQ(error.exitStatus(), HostError::kBadInput);
      EXPECT_EQ(std::string(error.what()).rfind("huge.json: not valid JSON: ", 0), 0u)
          << error.what();
      EXPECT_NE(std::string(error.what()).find("number overflow"), std::string::npos)
          << error.what();
    }
  }
}

}  // namespace

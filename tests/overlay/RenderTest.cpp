#include <cmath>
#include <limits>
#include <sstream>

#include "OverlayFixture.h"
#include "overlay/DisplayState.h"

namespace {

std::vector<std::string> lines(const std::string& trace) {
  std::vector<std::string> result;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}

// The whole numbers of a trace line, in order.
std::vector<long long> numbers(const std::string& line) {
  std::vector<long long> result;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    if (word.find_first_not_of("-0123456789") == std::string::npos)
      result.push_back(std::stoll(word));
  }
  return result;
}

const PlayerSpec kKestrel{"Kestrel", 0, 420, 2, 1, 3, 5};
const PlayerSpec kMarrow{"Marrow", 1, 215, 1, 0, 0, 2};

WorldSpec watchingKestrel(Vector2 canvas = {1920, 1080}) {
  WorldSpec world;
  world.canvas = canvas;
  world.players = {kKestrel, kMarrow};
  world.cars = {{CarSpec::Kind::player, 0}, {CarSpec::Kind::player, 1}};
  world.camera.follows = 0;
  return world;
}

TEST_F(OverlayTest, ReferenceCanvasWithDefaultSettings) {
  const std::vector<std::string> expected = {
      "GetSize",
      "GetSize",
      "SetColor 0 0 0 255",
      "DrawRect 41 680 371 960",
      "DrawRect 31 720 386 780",
      "SetColor 89 140 255 255",
      "DrawRect 46 685 366 955",
      "SetColor 225 225 225 255",
      "DrawRect 36 725 381 775",
      "SetPosition 41 720",
      "SetColor 0 0 0 255",
      "DrawString \"Kestrel\" 4 4 false false",
      "SetColor 225 225 225 255",
      "SetPosition 61 690",
      "DrawString \"WATCHING\" 2 2 true false",
      "SetPosition 61 785",
      "DrawString \"SCORE\" 2 2 true false",
      "SetPosition 61 815",
      "DrawString \"GOALS\" 2 2 true false",
      "SetPosition 61 845",
      "DrawString \"SHOTS\" 2 2 true false",
      "SetPosition 61 875",
      "DrawString \"ASSISTS\" 2 2 true false",
      "SetPosition 61 905",
      "DrawString \"SAVES\" 2 2 true false",
      "SetPosition 286 780",
      "DrawString \"420\" 3 3 true false",
      "SetPosition 336 810",
      "DrawString \"2\" 3 3 true false",
      "SetPosition 336 840",
      "DrawString \"5\" 3 3 true false",
      "SetPosition 336 870",
      "DrawString \"1\" 3 3 true false",
      "SetPosition 336 900",
      "DrawString \"3\" 3 3 true false",
  };
  EXPECT_EQ(lines(drawFrame(watchingKestrel())), expected);
}

TEST_F(OverlayTest, ElevenByteNameDropsToScaleThree) {
  WorldSpec world = watchingKestrel();
  world.players[0].name = "Kestrel Two";
  const auto trace = lines(drawFrame(world));
  EXPECT_EQ(trace[9], "SetPosition 41 729");
  EXPECT_EQ(trace[11], "DrawString \"Kestrel Two\" 3 3 false false");
}

TEST_F(OverlayTest, DoubleSizeCanvasDoublesTheBoxButNotTheTextSteps) {
  WorldSpec world = watchingKestrel({3840, 2160});
  world.players[0].score = 1000;
  const auto trace = lines(drawFrame(world));
  ASSERT_EQ(trace.size(), 35u);
  EXPECT_EQ(trace[3], "DrawRect 82 1360 742 1920");
  EXPECT_EQ(trace[4], "DrawRect 62 1440 772 1560");
  EXPECT_EQ(trace[6], "DrawRect 92 1370 732 1910");
  EXPECT_EQ(trace[8], "DrawRect 72 1450 762 1550");
  EXPECT_EQ(trace[14], "DrawString \"WATCHING\" 2 2 true false");
  // Values keep scale 3 and 25 pixels a character from the right anchor at 672.
  EXPECT_EQ(trace[25], "SetPosition 597 1560");
  EXPECT_EQ(trace[26], "DrawString \"1000\" 3 3 true false");
  EXPECT_EQ(trace[27], "SetPosition 672 1620");
}

TEST_F(OverlayTest, NarrowCanvasBreaksALongNameAndShrinksTheValues) {
  WorldSpec world = watchingKestrel({1280, 720});
  const std::string name = "Kestrel_of_the_Northern_Marsh";  // 29 bytes
  ASSERT_EQ(name.size(), 29u);
  world.players[0].name = name;
  const auto trace = lines(drawFrame(world));
  ASSERT_EQ(trace.size(), 35u);
  EXPECT_EQ(trace[9], "SetPosition 30 485");
  EXPECT_EQ(trace[11],
            "DrawString \"" + name.substr(0, 25) + "-\\n" + name.substr(25) + "\" 1 1 false false");
  const char* labelPositions[] = {"SetPosition 40 463", "SetPosition 40 523", "SetPosition 40 543",
                                  "SetPosition 40 563", "SetPosition 40 583", "SetPosition 40 603"};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(trace[13 + 2 * i], labelPositions[i]);
  // Right anchor 224, 8 pixels a character, y shifted by 15.
  const char* values[] = {"SetPosition 208 530", "SetPosition 224 550", "SetPosition 224 570",
                          "SetPosition 224 590", "SetPosition 224 610"};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(trace[25 + 2 * i], values[i]);
  EXPECT_EQ(trace[26], "DrawString \"420\" 1 1 true false");
}

TEST_F(OverlayTest, ExtremePositionsTouchTheCanvasEdges) {
  // Lines 3 and 4: the outer frame, which sets the height, and the banner frame, the width.
  setSetting("tlwPosX", "0");
  setSetting("tlwPosY", "0");
  auto trace = lines(drawFrame(watchingKestrel()));
  EXPECT_EQ(numbers(trace[4])[0], 0);
  EXPECT_EQ(numbers(trace[3])[1], 0);

  setSetting("tlwPosX", "100");
  setSetting("tlwPosY", "100");
  trace = lines(drawFrame(watchingKestrel()));
  EXPECT_EQ(numbers(trace[4])[2], 1920);
  EXPECT_EQ(numbers(trace[3])[3], 1080);

  // The host clamps what the console asks beyond the range.
  setSetting("tlwPosX", "250");
  setSetting("tlwPosY", "-40");
  trace = lines(drawFrame(watchingKestrel()));
  EXPECT_EQ(numbers(trace[4])[2], 1920);
  EXPECT_EQ(numbers(trace[3])[1], 0);
}

TEST_F(OverlayTest, TeamColourChannelsAreTruncatedToTheirLow8Bits) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, const char*> cases[] = {
      {0.0f, "SetColor 0 0 0 0"},
      {0.5f, "SetColor 127 127 127 127"},
      {0.999f, "SetColor 254 254 254 254"},
      {1.0f, "SetColor 255 255 255 255"},
      {2.0f, "SetColor 254 254 254 254"},
      {-1.0f, "SetColor 1 1 1 1"},
      // Beyond any integer: saturated, then the low 8 bits.
      {1e10f, "SetColor 255 255 255 255"},
      {inf, "SetColor 255 255 255 255"},
      {-1e10f, "SetColor 0 0 0 0"},
      {std::nanf(""), "SetColor 0 0 0 0"},
  };
  for (const auto& [channel, expected] : cases) {
    WorldSpec world = watchingKestrel();
    world.teams[0] = {channel, channel, channel, channel};
    EXPECT_EQ(lines(drawFrame(world))[5], expected) << channel;
  }
}

TEST_F(OverlayTest, PanelIsTransparentBeforeAnyTeamColour) {
  WorldSpec world = watchingKestrel();
  world.players[0].team = 2;
  EXPECT_EQ(lines(drawFrame(world))[5], "SetColor 0 0 0 0");
}

struct GateCase {
  const char* what;
  void (*prepare)(OverlayTest&, WorldSpec&);
  bool refreshRuns;
};

void PrintTo(const GateCase& c, std::ostream* out) {
  *out << c.what;
}

class RenderGate : public OverlayTest, public ::testing::WithParamInterface<GateCase> {
 public:
  void setShowStats(const char* value) { setSetting("tlwShowStats", value); }
};

TEST_P(RenderGate, FailingGateMakesNoCanvasCall) {
  WorldSpec world = watchingKestrel();
  GetParam().prepare(*this, world);
  plugin.playerFound = true;
  boxText[kName] = "Before";

  EXPECT_EQ(drawFrame(world), "");
  // Switched off or outside a replay, the refresh does not run: its state stays.
  EXPECT_EQ(plugin.playerFound, !GetParam().refreshRuns);
  EXPECT_EQ(boxText[kName], "Before");
}

INSTANTIATE_TEST_SUITE_P(
    Gate, RenderGate,
    ::testing::Values(
        GateCase{"switched_off",
                 [](OverlayTest& t, WorldSpec&) { static_cast<RenderGate&>(t).setShowStats("0"); },
                 false},
        GateCase{"not_in_replay", [](OverlayTest&, WorldSpec& w) { w.inReplay = false; }, false},
        GateCase{"no_camera", [](OverlayTest&, WorldSpec& w) { w.camera.exists = false; }, true},
        GateCase{"camera_follows_nobody",
                 [](OverlayTest&, WorldSpec& w) { w.camera.follows.reset(); }, true},
        GateCase{"no_replay_event", [](OverlayTest&, WorldSpec& w) { w.replayEvent = false; },
                 true},
        GateCase{"nobody_matches", [](OverlayTest&, WorldSpec& w) { w.cars.clear(); }, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(OverlayTest, BrokenNameLastsUntilTheNextMatch) {
  WorldSpec world = watchingKestrel({1280, 720});
  world.players[0].name = "Kestrel_of_the_Northern_Marsh";
  drawFrame(world);
  const std::string broken = "Kestrel_of_the_Northern_M-\narsh";
  EXPECT_EQ(boxText[kName], broken);

  WorldSpec nobody = world;
  nobody.camera.follows.reset();
  EXPECT_EQ(drawFrame(nobody), "");
  EXPECT_EQ(boxText[kName], broken);

  // The next match writes the name afresh, so it is broken once, not twice.
  const auto trace = lines(drawFrame(world));
  EXPECT_EQ(trace[11], "DrawString \"Kestrel_of_the_Northern_M-\\narsh\" 1 1 false false");
}

TEST_F(OverlayTest, DisplayStateOutlivesThePluginObject) {
  drawFrame(watchingKestrel());
  ASSERT_EQ(boxText[kName], "Kestrel");

  // A new plug-in object of the same module, created and loaded as the host does.
  auto* handle = reinterpret_cast<std::shared_ptr<Tallowick>*>(getPlugin());
  (*handle)->cvarManager = plugin.cvarManager;
  (*handle)->gameWrapper = plugin.gameWrapper;
  (*handle)->onLoad();
  deleteMe();
  game.drawables.resize(1);  // the dropped object's callback is withdrawn
  auto* again = reinterpret_cast<std::shared_ptr<Tallowick>*>(getPlugin());
  EXPECT_FALSE((*again)->playerFound);
  EXPECT_FALSE((*again)->showStats);  // nothing until its own onLoad
  deleteMe();

  EXPECT_EQ(boxText, (std::array<std::string, 6>{"Kestrel", "420", "2", "1", "3", "5"}));
  EXPECT_EQ(teamColor.R, 0.35f);
}

TEST_F(OverlayTest, UnclampedPositionsSaturateInsteadOfOverflowing) {
  *plugin.posX = 1e30f;
  *plugin.posY = -1e30f;
  auto trace = lines(drawFrame(watchingKestrel()));
  ASSERT_EQ(trace.size(), 35u);
  EXPECT_EQ(trace[3], "DrawRect 2147483647 -2147483648 2147483647 -2147483648");
  // The banner is 0 wide, so the name gets the smallest wide tier.
  EXPECT_EQ(trace[11], "DrawString \"Kestrel\" 1 1 false false");
  EXPECT_EQ(trace[25], "SetPosition 2147483597 -2147483648");  // "420": anchor less 50

  *plugin.posX = -1e30f;
  trace = lines(drawFrame(watchingKestrel()));
  EXPECT_EQ(trace[25], "SetPosition -2147483648 -2147483648");  // anchor less 50, saturated

  *plugin.posX = std::nanf("");
  *plugin.posY = std::nanf("");
  trace = lines(drawFrame(watchingKestrel()));
  EXPECT_EQ(trace[3], "DrawRect 0 0 0 0");
}

TEST_F(OverlayTest, ExtremeCanvasSizesDrawWholeFrames) {
  for (const Vector2 canvas :
       {Vector2{1, 1}, Vector2{0, 0}, Vector2{-1920, -1080}, Vector2{2147483647, 2147483647},
        Vector2{-2147483647 - 1, -2147483647 - 1}}) {
    EXPECT_EQ(lines(drawFrame(watchingKestrel(canvas))).size(), 35u) << canvas.X;
  }
  const auto huge = lines(drawFrame(watchingKestrel({2147483647, 2147483647})));
  EXPECT_EQ(huge[3], "DrawRect 46193268 1352119296 415292032 1908874368");
}

}  // namespace

/*
 * Draws whole frames of the stats box and compares the recorded canvas calls, down to their order,
 * coordinates and text scales. Tests take the world from watchingKestrel(), may change it, a
 * setting or the plug-in's own fields, and hand it to drawFrame(); the helpers from BoxCalls.h
 * then pick single calls out of the trace. A full frame is 35 calls, and a frame that may not draw
 * makes none. The texts and the team colour live outside the plug-in object, so some tests also
 * check what one frame leaves behind for the next.
 */
#include <cmath>
#include <limits>

#include "BoxCalls.h"
#include "OverlayFixture.h"
#include "overlay/DisplayState.h"

namespace {

using box::colorOf;
using box::nameCall;
using box::positionOf;
using box::Rect;
using box::rect;
using box::textCall;
using box::valueCall;

// After name and team come score, goals, assists, saves and shots. The box lists shots before
// assists, so the numbers differ from each other to make a swapped row show up.
const Player kKestrel = support::player("Kestrel", 0, 420, 2, 1, 3, 5);
const Player kMarrow = support::player("Marrow", 1, 215, 1, 0, 0, 2);

// The camera's index counts players, not cars. Both lists have the same order here, so 0 means
// Kestrel and his car.
WorldSpec watchingKestrel(Vector2 canvas = {1920, 1080}) {
  WorldSpec world;
  world.canvas = canvas;
  world.players = {kKestrel, kMarrow};
  world.cars = {{CarSpec::Kind::player, 0}, {CarSpec::Kind::player, 1}};
  world.camera.follows = 0;
  return world;
}

TEST_F(OverlayTest, ReferenceCanvasWithDefaultSettings) {
  // The order matters because later fills cover earlier ones: both black frames, then the
  // team-coloured panel, then the light banner, then the text. Values end at a fixed right edge,
  // stepping 25 pixels left for each character after the first: "420" starts at 336 - 2 * 25 =
  // 286, a single digit at 336.
  const std::vector<DrawCall> expected = {
      DrawCall::size({1920, 1080}),
      DrawCall::size({1920, 1080}),
      DrawCall::setColor(0, 0, 0, 255),
      DrawCall::drawRect(41, 680, 371, 960),
      DrawCall::drawRect(31, 720, 386, 780),
      DrawCall::setColor(89, 140, 255, 255),
      DrawCall::drawRect(46, 685, 366, 955),
      DrawCall::setColor(225, 225, 225, 255),
      DrawCall::drawRect(36, 725, 381, 775),
      DrawCall::setPosition(41, 720),
      DrawCall::setColor(0, 0, 0, 255),
      DrawCall::drawString("Kestrel", 4.0f, 4.0f, false, false),
      DrawCall::setColor(225, 225, 225, 255),
      DrawCall::setPosition(61, 690),
      DrawCall::drawString("WATCHING", 2.0f, 2.0f, true, false),
      DrawCall::setPosition(61, 785),
      DrawCall::drawString("SCORE", 2.0f, 2.0f, true, false),
      DrawCall::setPosition(61, 815),
      DrawCall::drawString("GOALS", 2.0f, 2.0f, true, false),
      DrawCall::setPosition(61, 845),
      DrawCall::drawString("SHOTS", 2.0f, 2.0f, true, false),
      DrawCall::setPosition(61, 875),
      DrawCall::drawString("ASSISTS", 2.0f, 2.0f, true, false),
      DrawCall::setPosition(61, 905),
      DrawCall::drawString("SAVES", 2.0f, 2.0f, true, false),
      DrawCall::setPosition(286, 780),
      DrawCall::drawString("420", 3.0f, 3.0f, true, false),
      DrawCall::setPosition(336, 810),
      DrawCall::drawString("2", 3.0f, 3.0f, true, false),
      DrawCall::setPosition(336, 840),
      DrawCall::drawString("5", 3.0f, 3.0f, true, false),
      DrawCall::setPosition(336, 870),
      DrawCall::drawString("1", 3.0f, 3.0f, true, false),
      DrawCall::setPosition(336, 900),
      DrawCall::drawString("3", 3.0f, 3.0f, true, false),
  };
  EXPECT_EQ(drawFrame(watchingKestrel()), expected);
}

TEST_F(OverlayTest, ElevenByteNameDropsToScaleThree) {
  WorldSpec world = watchingKestrel();
  world.players[0].name = "Kestrel Two";
  const auto trace = drawFrame(world);
  // The banner is 345 wide. At scale 4 a byte takes 32 pixels and 11 bytes need 352, which is too
  // much; at scale 3 they need 11 * 25 = 275. The smaller text sits 9 pixels lower, at 729 instead
  // of 720.
  EXPECT_EQ(nameCall(trace), DrawCall::drawString("Kestrel Two", 3.0f, 3.0f, false, false));
  EXPECT_EQ(positionOf(trace, nameCall(trace)), DrawCall::setPosition(41, 729));
}

TEST_F(OverlayTest, DoubleSizeCanvasDoublesTheBoxButNotTheTextSteps) {
  WorldSpec world = watchingKestrel({3840, 2160});
  world.players[0].score = 1000;
  const auto trace = drawFrame(world);
  ASSERT_EQ(trace.size(), 35u);
  EXPECT_EQ(rect(trace, Rect::outerFrame), DrawCall::drawRect(82, 1360, 742, 1920));
  EXPECT_EQ(rect(trace, Rect::bannerFrame), DrawCall::drawRect(62, 1440, 772, 1560));
  EXPECT_EQ(rect(trace, Rect::panel), DrawCall::drawRect(92, 1370, 732, 1910));
  EXPECT_EQ(rect(trace, Rect::banner), DrawCall::drawRect(72, 1450, 762, 1550));
  EXPECT_EQ(textCall(trace, "WATCHING"), DrawCall::drawString("WATCHING", 2.0f, 2.0f, true, false));
  // Values keep scale 3 and 25 pixels a character from the right anchor at 672.
  EXPECT_EQ(valueCall(trace, "SCORE"), DrawCall::drawString("1000", 3.0f, 3.0f, true, false));
  // Four characters take three steps: 672 - 3 * 25 = 597.
  EXPECT_EQ(positionOf(trace, valueCall(trace, "SCORE")), DrawCall::setPosition(597, 1560));
  EXPECT_EQ(positionOf(trace, valueCall(trace, "GOALS")), DrawCall::setPosition(672, 1620));
}

TEST_F(OverlayTest, NarrowCanvasBreaksALongNameAndShrinksTheValues) {
  WorldSpec world = watchingKestrel({1280, 720});
  const std::string name = "Kestrel_of_the_Northern_Marsh";  // 29 bytes
  ASSERT_EQ(name.size(), 29u);
  world.players[0].name = name;
  const auto trace = drawFrame(world);
  ASSERT_EQ(trace.size(), 35u);
  // At scale 1 a byte takes 8 pixels, so the 230-pixel banner holds 28 whole bytes. The break
  // comes three bytes before that, after byte 25.
  EXPECT_EQ(nameCall(trace),
            DrawCall::drawString(name.substr(0, 25) + "-\n" + name.substr(25), 1, 1, false, false));
  EXPECT_EQ(positionOf(trace, nameCall(trace)), DrawCall::setPosition(30, 485));
  const std::pair<const char*, DrawCall> labels[] = {
      {"WATCHING", DrawCall::setPosition(40, 463)}, {"SCORE", DrawCall::setPosition(40, 523)},
      {"GOALS", DrawCall::setPosition(40, 543)},    {"SHOTS", DrawCall::setPosition(40, 563)},
      {"ASSISTS", DrawCall::setPosition(40, 583)},  {"SAVES", DrawCall::setPosition(40, 603)}};
  for (const auto& [label, position] : labels)
    EXPECT_EQ(positionOf(trace, textCall(trace, label)), position) << label;
  // Right anchor 224, 8 pixels a character, y shifted by 15.
  const std::pair<const char*, DrawCall> values[] = {{"SCORE", DrawCall::setPosition(208, 530)},
                                                     {"GOALS", DrawCall::setPosition(224, 550)},
                                                     {"SHOTS", DrawCall::setPosition(224, 570)},
                                                     {"ASSISTS", DrawCall::setPosition(224, 590)},
                                                     {"SAVES", DrawCall::setPosition(224, 610)}};
  for (const auto& [label, position] : values)
    EXPECT_EQ(positionOf(trace, valueCall(trace, label)), position) << label;
  EXPECT_EQ(valueCall(trace, "SCORE"), DrawCall::drawString("420", 1.0f, 1.0f, true, false));
}

TEST_F(OverlayTest, ExtremePositionsTouchTheCanvasEdges) {
  // The outer frame sets the box's height, the banner frame its width.
  setSetting("tlwPosX", "0");
  // A setting stays with the loaded plug-in, so it holds for later frames of this test until it is
  // set again.
  setSetting("tlwPosY", "0");
  auto trace = drawFrame(watchingKestrel());
  EXPECT_EQ(rect(trace, Rect::bannerFrame).start.X, 0);
  EXPECT_EQ(rect(trace, Rect::outerFrame).start.Y, 0);

  setSetting("tlwPosX", "100");
  setSetting("tlwPosY", "100");
  trace = drawFrame(watchingKestrel());
  // At 100 it is the far edge of the box that meets the canvas edge, so a position is a share of
  // the room left over by the box, not of the whole canvas.
  EXPECT_EQ(rect(trace, Rect::bannerFrame).end.X, 1920);
  EXPECT_EQ(rect(trace, Rect::outerFrame).end.Y, 1080);

  // The host clamps what the console asks beyond the range.
  setSetting("tlwPosX", "250");
  setSetting("tlwPosY", "-40");
  trace = drawFrame(watchingKestrel());
  // X 250 lands where 100 did, and Y -40 where 0 did.
  EXPECT_EQ(rect(trace, Rect::bannerFrame).end.X, 1920);
  EXPECT_EQ(rect(trace, Rect::outerFrame).start.Y, 0);
}

// Each channel, alpha included, is multiplied by 255, truncated toward zero and cut to its low
// byte, so it wraps rather than clamps. 0.5 gives 127.5 and then 127; 2.0 gives 510, and 510 - 256
// = 254; -1.0 gives -255, whose low byte is 1.
TEST_F(OverlayTest, TeamColorChannelsAreTruncatedToTheirLow8Bits) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, DrawCall> cases[] = {
      {0.0f, DrawCall::setColor(0, 0, 0, 0)},
      {0.5f, DrawCall::setColor(127, 127, 127, 127)},
      {0.999f, DrawCall::setColor(254, 254, 254, 254)},
      {1.0f, DrawCall::setColor(255, 255, 255, 255)},
      {2.0f, DrawCall::setColor(254, 254, 254, 254)},
      {-1.0f, DrawCall::setColor(1, 1, 1, 1)},
      // Beyond any integer: saturated, then the low 8 bits.
      {1e10f, DrawCall::setColor(255, 255, 255, 255)},
      {inf, DrawCall::setColor(255, 255, 255, 255)},
      {-1e10f, DrawCall::setColor(0, 0, 0, 0)},
      {std::nanf(""), DrawCall::setColor(0, 0, 0, 0)},
  };
  for (const auto& [channel, expected] : cases) {
    WorldSpec world = watchingKestrel();
    world.teams[0] = {channel, channel, channel, channel};
    const auto trace = drawFrame(world);
    EXPECT_EQ(colorOf(trace, Rect::panel), expected) << channel;
  }
}

TEST_F(OverlayTest, PanelIsTransparentBeforeAnyTeamColor) {
  WorldSpec world = watchingKestrel();
  // Team 2 gives the refresh no colour to copy, so the panel shows what teamColor held at the
  // start: zero in all four channels. A colour left by an earlier frame would break this test.
  world.players[0].team = 2;
  const auto trace = drawFrame(world);
  EXPECT_EQ(colorOf(trace, Rect::panel), DrawCall::setColor(0, 0, 0, 0));
}

// One reason for a frame to stay empty. refreshRuns tells whether the frame gets as far as looking
// for the player before it gives up.
struct GateCase {
  const char* what;
  // A plain function pointer takes only lambdas without captures, so the fixture and the world
  // come in as arguments.
  void (*prepare)(OverlayTest&, WorldSpec&);
  bool refreshRuns;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const GateCase& c, std::ostream* out) {
  *out << c.what;
}

class RenderGate : public OverlayTest, public ::testing::WithParamInterface<GateCase> {
 public:
  // setSetting() is protected in the fixture, and the lambdas in the case table are not members,
  // so they need this public way in.
  void setShowStats(const char* value) { setSetting("tlwShowStats", value); }
};

TEST_P(RenderGate, FailingGateMakesNoCanvasCall) {
  WorldSpec world = watchingKestrel();
  GetParam().prepare(*this, world);
  // Both values are chosen to reveal a refresh: one that finds nobody sets playerFound to false,
  // and a match would overwrite the name.
  plugin.playerFound = true;
  boxText[kName] = "Before";

  EXPECT_TRUE(drawFrame(world).empty());
  // Switched off or outside a replay, the refresh does not run: its state stays.
  EXPECT_EQ(plugin.playerFound, !GetParam().refreshRuns);
  EXPECT_EQ(boxText[kName], "Before");
}

// The first two cases stop before the refresh; the other four run it and find nobody to show. The
// last argument turns the text into the test's name, so it must be unique and hold only letters,
// digits and underscores.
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
  // Fitting puts the break into boxText itself, not into a copy, so the stored name stays broken
  // after the frame.
  drawFrame(world);
  const std::string broken = "Kestrel_of_the_Northern_M-\narsh";
  EXPECT_EQ(boxText[kName], broken);

  WorldSpec nobody = world;
  nobody.camera.follows.reset();
  EXPECT_TRUE(drawFrame(nobody).empty());
  EXPECT_EQ(boxText[kName], broken);

  // The next match writes the name afresh, so it is broken once, not twice.
  const auto trace = drawFrame(world);
  EXPECT_EQ(nameCall(trace),
            DrawCall::drawString("Kestrel_of_the_Northern_M-\narsh", 1.0f, 1.0f, false, false));
}

TEST_F(OverlayTest, DisplayStateOutlivesThePluginObject) {
  drawFrame(watchingKestrel());
  ASSERT_EQ(boxText[kName], "Kestrel");

  // A new plug-in object of the same module, created and loaded as the host does.
  session.stop();
  pluginsdk::sim::Session another(&getPlugin, &deleteMe);
  another.start();
  another.stop();
  // getPlugin() yields the address of a shared_ptr, so one dereference gives the smart pointer and
  // the arrow then reaches the plug-in.
  auto* again = reinterpret_cast<std::shared_ptr<Tallowick>*>(getPlugin());
  EXPECT_FALSE((*again)->playerFound);
  EXPECT_FALSE((*again)->showStats);  // nothing until its own onLoad
  deleteMe();

  EXPECT_EQ(boxText, (std::array<std::string, 6>{"Kestrel", "420", "2", "1", "3", "5"}));
  // This is team 0's red channel: 0.35 * 255 = 89.25, the 89 seen in the drawn panel.
  EXPECT_EQ(teamColor.R, 0.35f);
}

TEST_F(OverlayTest, UnclampedPositionsSaturateInsteadOfOverflowing) {
  *plugin.posX = 1e30f;
  *plugin.posY = -1e30f;
  // Writing through posX and posY goes around the console's clamping, so the huge values reach the
  // layout as they are.
  auto trace = drawFrame(watchingKestrel());
  ASSERT_EQ(trace.size(), 35u);
  EXPECT_EQ(rect(trace, Rect::outerFrame),
            DrawCall::drawRect(2147483647, -2147483648, 2147483647, -2147483648));
  // The banner is 0 wide, so the name gets the smallest wide tier.
  EXPECT_EQ(nameCall(trace), DrawCall::drawString("Kestrel", 1.0f, 1.0f, false, false));
  // "420": the anchor less 50.
  EXPECT_EQ(positionOf(trace, valueCall(trace, "SCORE")),
            DrawCall::setPosition(2147483597, -2147483648));

  *plugin.posX = -1e30f;
  // posY is still -1e30. The anchor already sits at the lowest 32-bit value, so taking 50 away
  // must stay there and not wrap to a large positive x.
  trace = drawFrame(watchingKestrel());
  // The anchor less 50, saturated.
  EXPECT_EQ(positionOf(trace, valueCall(trace, "SCORE")),
            DrawCall::setPosition(-2147483648, -2147483648));

  *plugin.posX = std::nanf("");
  *plugin.posY = std::nanf("");
  // NaN spreads through the coordinate sums and truncates to 0, which collapses the frame to a
  // point at the origin.
  trace = drawFrame(watchingKestrel());
  EXPECT_EQ(rect(trace, Rect::outerFrame), DrawCall::drawRect(0, 0, 0, 0));
}

TEST_F(OverlayTest, ExtremeCanvasSizesDrawWholeFrames) {
  // Zero and negative sizes do not end the drawing early. The lowest int is written as -2147483647
  // - 1 because 2147483648 does not fit an int.
  for (const Vector2 canvas :
       {Vector2{1, 1}, Vector2{0, 0}, Vector2{-1920, -1080}, Vector2{2147483647, 2147483647},
        Vector2{-2147483647 - 1, -2147483647 - 1}}) {
    EXPECT_EQ(drawFrame(watchingKestrel(canvas)).size(), 35u) << canvas.X;
  }
  // The x scale is 2147483647 / 1920, about 1118481. The left edge is 41.3 times that, or
  // 46193268: the fraction that truncation drops on the reference canvas shows here.
  const auto huge = drawFrame(watchingKestrel({2147483647, 2147483647}));
  EXPECT_EQ(rect(huge, Rect::outerFrame),
            DrawCall::drawRect(46193268, 1352119296, 415292032, 1908874368));
}

}  // namespace

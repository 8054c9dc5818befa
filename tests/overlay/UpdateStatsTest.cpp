/*
 * Checks which player a frame shows and what is copied for the box. The refresh scans the replay's
 * cars for one whose player has the watched player's name, passing over null cars and cars without
 * a player; the watched player must also have a car himself. The table of cases runs through
 * RefreshPaths on worlds built mostly by fourCars(), while the last two tests wire up the game
 * objects by hand. Marker values put into boxText and teamColor beforehand tell state that was
 * kept from state that was copied.
 */
#include <functional>

#include "BoxCalls.h"
#include "OverlayFixture.h"
#include "overlay/DisplayState.h"

namespace {

const Player kKestrel = support::player("Kestrel", 0, 420, 2, 1, 3, 5);
const Player kMarrow = support::player("Marrow", 1, 215, 1, 0, 0, 2);
// Score -1, goals 0, assists 12, then the lowest and the highest 32-bit value for saves and shots:
// signs and full-length numbers must reach the box whole.
const Player kQuill = support::player("Quill", 1, -1, 0, 12, -2147483647 - 1, 2147483647);
const Player kVireo = support::player("Vireo", 0, 0, 0, 0, 0, 0);

// No player here has these texts, so finding them after a frame means that nothing was copied.
const std::array<std::string, 6> kBefore = {"Before", "9", "9", "9", "9", "9"};
const LinearColor kColorBefore = {0.1f, 0.2f, 0.3f, 0.4f};
const WorldSpec kDefaults;
const LinearColor kBlue = kDefaults.teams[0];
// The panel's colour as drawn: each channel scaled to 0..255 and truncated.
const DrawCall kBluePanel = DrawCall::setColor(89, 140, 255, 255);
const DrawCall kOrangePanel = DrawCall::setColor(255, 153, 51, 255);
// kColorBefore as drawn: 0.1 * 255 = 25.5 becomes 25, and 0.3 * 255 = 76.5 becomes 76.
const DrawCall kPanelBefore = DrawCall::setColor(25, 51, 76, 102);

// What a frame shows of the watched player: whether the box is drawn, and if so its texts (name,
// score, goals, assists, saves, shots) and the panel's colour.
struct RefreshCase {
  const char* what;
  // Called when the case runs, so each run gets a world of its own. It is a std::function because
  // the lambdas from fourCarsWith() carry captures.
  std::function<WorldSpec()> world;
  bool drawn;
  std::array<std::string, 6> text;
  DrawCall panel;
};
const bool kDrawn = true;
const bool kNotDrawn = false;

Player onTeam(Player player, std::uint8_t team) {
  player.team = team;
  return player;
}

// Player i drives car i, so the watched index names both. A case can then damage a car listed
// before the watched one and know that the scan meets it first.
WorldSpec fourCars(std::size_t watched) {
  WorldSpec world;
  world.players = {kKestrel, kMarrow, kQuill, kVireo};
  world.cars = {{CarSpec::Kind::player, 0},
                {CarSpec::Kind::player, 1},
                {CarSpec::Kind::player, 2},
                {CarSpec::Kind::player, 3}};
  world.camera.follows = watched;
  return world;
}

template <typename Change>
std::function<WorldSpec()> fourCarsWith(std::size_t watched, Change change) {
  // The captures are copies because the returned function outlives this call. The change is made
  // to a fresh world each time.
  return [=] {
    WorldSpec world = fourCars(watched);
    change(world);
    return world;
  };
}

const std::array<std::string, 6> kQuillText = {"Quill", "-1",          "0",
                                               "12",    "-2147483648", "2147483647"};
const std::array<std::string, 6> kKestrelText = {"Kestrel", "420", "2", "1", "3", "5"};
const std::array<std::string, 6> kMarrowText = {"Marrow", "215", "1", "0", "0", "2"};

// Test lists name a case by what it shows, not by its bytes.
void PrintTo(const RefreshCase& c, std::ostream* out) {
  *out << c.what;
}

class RefreshPaths : public OverlayTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshPaths, WhatTheFrameShows) {
  const RefreshCase& c = GetParam();
  // Set before the frame, as the refresh inside drawFrame() is what may overwrite them.
  boxText = kBefore;
  teamColor = kColorBefore;
  plugin.playerFound = true;  // an earlier frame's find does not carry over

  const auto frame = drawFrame(c.world());
  if (!c.drawn) {
    EXPECT_TRUE(frame.empty()) << frame.size() << " canvas calls";
    // Nothing is copied from a player who is not shown: the next box shows what it showed.
    EXPECT_EQ(boxText, kBefore);
    EXPECT_EQ(teamColor.R, kColorBefore.R);
    return;
  }
  EXPECT_EQ(box::nameCall(frame).text, c.text[kName]);
  const std::pair<const char*, int> values[] = {{"SCORE", kScore},
                                                {"GOALS", kGoals},
                                                {"ASSISTS", kAssists},
                                                {"SAVES", kSaves},
                                                {"SHOTS", kShots}};
  for (const auto& [label, index] : values)
    EXPECT_EQ(box::valueCall(frame, label).text, c.text[index]) << label;
  EXPECT_EQ(box::colorOf(frame, box::Rect::panel), c.panel);
}

// In rows marked kNotDrawn the text and panel are only placeholders: the test returns before it
// reads them.
INSTANTIATE_TEST_SUITE_P(
    Refresh, RefreshPaths,
    ::testing::Values(
        RefreshCase{"camera_null", fourCarsWith(2, [](WorldSpec& w) { w.camera.exists = false; }),
                    kNotDrawn, kBefore, kPanelBefore},
        RefreshCase{"camera_follows_nobody",
                    fourCarsWith(2, [](WorldSpec& w) { w.camera.follows.reset(); }), kNotDrawn,
                    kBefore, kPanelBefore},
        RefreshCase{"no_replay", fourCarsWith(2, [](WorldSpec& w) { w.replayEvent = false; }),
                    kNotDrawn, kBefore, kPanelBefore},
        RefreshCase{"no_cars", fourCarsWith(2, [](WorldSpec& w) { w.cars.clear(); }), kNotDrawn,
                    kBefore, kPanelBefore},
        RefreshCase{"follows_car_2_team_1", [] { return fourCars(2); }, kDrawn, kQuillText,
                    kOrangePanel},
        RefreshCase{"null_car_skipped",
                    fourCarsWith(2,
                                 [](WorldSpec& w) {
                                   // Car 1 comes before the watched car 2, so the scan has to step
                                   // over the null entry to reach Quill.
                                   w.cars[1] = {CarSpec::Kind::nullCar, 0};
                                 }),
                    kDrawn, kQuillText, kOrangePanel},
        RefreshCase{"playerless_car_skipped",
                    fourCarsWith(1,
                                 [](WorldSpec& w) {
                                   // The car exists but nobody drives it. It comes before Marrow's
                                   // car, so the scan must go on past it.
                                   w.cars[0] = {CarSpec::Kind::noPlayer, 0};
                                 }),
                    kDrawn, kMarrowText, kOrangePanel},
        // The watched player's namesake drives car 0, but he himself has no car.
        RefreshCase{"name_equal_but_watched_has_no_car",
                    [] {
                      WorldSpec w;
                      w.players = {kKestrel, kKestrel};
                      // The only car belongs to player 1, while the camera follows player 0. The
                      // equal name alone is not enough to draw the box.
                      w.cars = {{CarSpec::Kind::player, 1}};
                      w.camera.follows = 0;
                      return w;
                    },
                    kNotDrawn, kBefore, kPanelBefore},
        RefreshCase{"two_cars_match",
                    [] {
                      WorldSpec w;
                      // The namesake has the same numbers but is on team 1, so only the panel's
                      // colour can tell the two apart. It must stay blue, the colour of the
                      // watched player's team.
                      w.players = {kKestrel, onTeam(kKestrel, 1)};
                      w.cars = {{CarSpec::Kind::player, 0}, {CarSpec::Kind::player, 1}};
                      w.camera.follows = 0;
                      return w;
                    },
                    kDrawn, kKestrelText, kBluePanel},
        RefreshCase{"team_0", [] { return fourCars(0); }, kDrawn, kKestrelText, kBluePanel},
        RefreshCase{"team_2_keeps_colour",
                    fourCarsWith(0, [](WorldSpec& w) { w.players[0].team = 2; }), kDrawn,
                    kKestrelText, kPanelBefore},
        RefreshCase{"team_255_keeps_colour",
                    fourCarsWith(0, [](WorldSpec& w) { w.players[0].team = 255; }), kDrawn,
                    kKestrelText, kPanelBefore},
        // A replay whose team list lacks the watched player's team keeps the colour.
        RefreshCase{"team_1_missing_from_team_list",
                    fourCarsWith(1, [](WorldSpec& w) { w.teams.resize(1); }), kDrawn, kMarrowText,
                    kPanelBefore},
        RefreshCase{"no_teams_at_all", fourCarsWith(0, [](WorldSpec& w) { w.teams.clear(); }),
                    kDrawn, kKestrelText, kPanelBefore}),
    [](const auto& info) { return std::string(info.param.what); });

// Names are compared byte for byte: the watched player's own car stands outside the scanned
// list, so only the names of the listed cars' players decide.
TEST_F(OverlayTest, MatchesByExactBytesOfTheName) {
  namespace sim = pluginsdk::sim;
  struct Case {
    const char* carPlayerName;
    bool matches;
  };
  for (const Case c :
       {Case{"Kestrel", true}, Case{"kestrel", false}, Case{"KESTREL", false},
        Case{"Kestrel ", false}, Case{" Kestrel", false}, Case{"Kestre", false}, Case{"", false}}) {
    // The car and its player point at each other, so the car is made first and gets its player on
    // the line after next.
    sim::Car ownCar;
    sim::Player watched{"Kestrel", 0, 7, 0, 0, 0, 0, &ownCar};
    ownCar.player = &watched;
    sim::Player other{c.carPlayerName};
    // This car's player is a separate object, so a match can come only from the name's bytes, not
    // from the same address.
    sim::Car listedCar{&other};
    sim::Replay replay{{sim::addressOf(&listedCar)}, {}};
    sim::Camera camera{&watched};
    session.game().camera = &camera;
    session.game().replay = &replay;

    const auto frame = drawGame();
    EXPECT_EQ(!frame.empty(), c.matches) << '"' << c.carPlayerName << '"';
    if (c.matches) {
      // 7 is the watched player's score. The listed player was given none, so the values come from
      // the watched player even though the other one's car made the match.
      EXPECT_EQ(box::valueCall(frame, "SCORE").text, "7");
    }
  }
  // The game still points at objects local to the loop, which are gone by now, while the session
  // lives on until the fixture is destroyed.
  session.game().camera = nullptr;
  session.game().replay = nullptr;
}

TEST_F(OverlayTest, NullTeamEntryKeepsTheColor) {
  namespace sim = pluginsdk::sim;
  sim::Car car;
  sim::Player watched{"Kestrel", 1, 0, 0, 0, 0, 0, &car};
  car.player = &watched;
  sim::Team blue{kBlue};
  // The watched player is on team 1, and entry 1 of the team list is a zero address. The list is
  // long enough, so the entry itself has to be tested for null.
  sim::Replay replay{{sim::addressOf(&car)}, {sim::addressOf(&blue), 0}};
  sim::Camera camera{&watched};
  session.game().camera = &camera;
  session.game().replay = &replay;
  teamColor = kColorBefore;

  const auto frame = drawGame();
  EXPECT_EQ(box::colorOf(frame, box::Rect::panel), kPanelBefore);
  session.game().camera = nullptr;
  session.game().replay = nullptr;
}

}  // namespace

#include <functional>

#include "OverlayFixture.h"
#include "overlay/DisplayState.h"

namespace {

const Player kKestrel = support::player("Kestrel", 0, 420, 2, 1, 3, 5);
const Player kMarrow = support::player("Marrow", 1, 215, 1, 0, 0, 2);
const Player kQuill = support::player("Quill", 1, -1, 0, 12, -2147483647 - 1, 2147483647);
const Player kVireo = support::player("Vireo", 0, 0, 0, 0, 0, 0);

const std::array<std::string, 6> kBefore = {"Before", "9", "9", "9", "9", "9"};
const LinearColor kColorBefore = {0.1f, 0.2f, 0.3f, 0.4f};
const WorldSpec kDefaults;
const LinearColor kBlue = kDefaults.teams[0];
const LinearColor kOrange = kDefaults.teams[1];

struct RefreshCase {
  const char* what;
  std::function<WorldSpec()> world;
  bool result;
  bool found;
  std::array<std::string, 6> text;  // kBefore: left as it was
  LinearColor color;
};

Player onTeam(Player player, std::uint8_t team) {
  player.team = team;
  return player;
}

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

TEST_P(RefreshPaths, ResultFoundFlagAndDisplayState) {
  const RefreshCase& c = GetParam();
  boxText = kBefore;
  teamColor = kColorBefore;
  plugin.playerFound = true;  // the refresh must clear it first

  EXPECT_EQ(refresh(c.world()), c.result);
  EXPECT_EQ(plugin.playerFound, c.found);
  EXPECT_EQ(boxText, c.text);
  EXPECT_EQ(teamColor.R, c.color.R);
  EXPECT_EQ(teamColor.G, c.color.G);
  EXPECT_EQ(teamColor.B, c.color.B);
  EXPECT_EQ(teamColor.A, c.color.A);
}

INSTANTIATE_TEST_SUITE_P(
    Refresh, RefreshPaths,
    ::testing::Values(
        RefreshCase{"camera_null", fourCarsWith(2, [](WorldSpec& w) { w.camera.exists = false; }),
                    false, false, kBefore, kColorBefore},
        RefreshCase{"camera_follows_nobody",
                    fourCarsWith(2, [](WorldSpec& w) { w.camera.follows.reset(); }), false, false,
                    kBefore, kColorBefore},
        RefreshCase{"no_replay", fourCarsWith(2, [](WorldSpec& w) { w.replayEvent = false; }),
                    false, false, kBefore, kColorBefore},
        RefreshCase{"no_cars", fourCarsWith(2, [](WorldSpec& w) { w.cars.clear(); }), true, false,
                    kBefore, kColorBefore},
        RefreshCase{"follows_car_2_team_1", [] { return fourCars(2); }, true, true, kQuillText,
                    kOrange},
        RefreshCase{"null_car_skipped",
                    fourCarsWith(2,
                                 [](WorldSpec& w) {
                                   w.cars[1] = {CarSpec::Kind::nullCar, 0};
                                 }),
                    true, true, kQuillText, kOrange},
        RefreshCase{"playerless_car_skipped",
                    fourCarsWith(1,
                                 [](WorldSpec& w) {
                                   w.cars[0] = {CarSpec::Kind::noPlayer, 0};
                                 }),
                    true, true, kMarrowText, kOrange},
        // The watched player's namesake drives car 0, but he himself has no car.
        RefreshCase{"name_equal_but_watched_has_no_car",
                    [] {
                      WorldSpec w;
                      w.players = {kKestrel, kKestrel};
                      w.cars = {{CarSpec::Kind::player, 1}};
                      w.camera.follows = 0;
                      return w;
                    },
                    true, false, kBefore, kColorBefore},
        RefreshCase{"two_cars_match",
                    [] {
                      WorldSpec w;
                      w.players = {kKestrel, onTeam(kKestrel, 1)};
                      w.cars = {{CarSpec::Kind::player, 0}, {CarSpec::Kind::player, 1}};
                      w.camera.follows = 0;
                      return w;
                    },
                    true, true, kKestrelText, kBlue},
        RefreshCase{"team_0", [] { return fourCars(0); }, true, true, kKestrelText, kBlue},
        RefreshCase{"team_2_keeps_colour",
                    fourCarsWith(0, [](WorldSpec& w) { w.players[0].team = 2; }), true, true,
                    kKestrelText, kColorBefore},
        RefreshCase{"team_255_keeps_colour",
                    fourCarsWith(0, [](WorldSpec& w) { w.players[0].team = 255; }), true, true,
                    kKestrelText, kColorBefore},
        // A replay whose team list lacks the watched player's team keeps the colour.
        RefreshCase{"team_1_missing_from_team_list",
                    fourCarsWith(1, [](WorldSpec& w) { w.teams.resize(1); }), true, true,
                    kMarrowText, kColorBefore},
        RefreshCase{"no_teams_at_all", fourCarsWith(0, [](WorldSpec& w) { w.teams.clear(); }), true,
                    true, kKestrelText, kColorBefore}),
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
    sim::Car ownCar;
    sim::Player watched{"Kestrel", 0, 7, 0, 0, 0, 0, &ownCar};
    ownCar.player = &watched;
    sim::Player other{c.carPlayerName};
    sim::Car listedCar{&other};
    sim::Replay replay{{sim::addressOf(&listedCar)}, {}};
    sim::Camera camera{&watched};
    session.game().camera = &camera;
    session.game().replay = &replay;
    boxText = kBefore;

    EXPECT_TRUE(plugin.updateStats());
    EXPECT_EQ(plugin.playerFound, c.matches) << '"' << c.carPlayerName << '"';
    EXPECT_EQ(boxText[kScore], c.matches ? "7" : "9") << '"' << c.carPlayerName << '"';
  }
  session.game().camera = nullptr;
  session.game().replay = nullptr;
}

TEST_F(OverlayTest, NullTeamEntryKeepsTheColor) {
  namespace sim = pluginsdk::sim;
  sim::Car car;
  sim::Player watched{"Kestrel", 1, 0, 0, 0, 0, 0, &car};
  car.player = &watched;
  sim::Team blue{kBlue};
  sim::Replay replay{{sim::addressOf(&car)}, {sim::addressOf(&blue), 0}};
  sim::Camera camera{&watched};
  session.game().camera = &camera;
  session.game().replay = &replay;
  teamColor = kColorBefore;

  EXPECT_TRUE(plugin.updateStats());
  EXPECT_TRUE(plugin.playerFound);
  EXPECT_EQ(teamColor.R, kColorBefore.R);
  session.game().camera = nullptr;
  session.game().replay = nullptr;
}

}  // namespace

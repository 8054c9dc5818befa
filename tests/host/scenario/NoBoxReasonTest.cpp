// Why a frame draws no box, as the host tells it, against what the module draws: for each world
// the host gives a reason exactly when the module draws nothing, and the first reason in the
// module's own order.

#include "host/scenario/NoBoxReason.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/loader/PluginHost.h"
#include "host/scenario/Scenario.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/World.h"

namespace {

struct Frame {
  std::optional<std::string> reason;
  bool drawn = false;
};

// The scenario's first frame, as tallowick-host plays it: saved settings at registration, the
// frame's own settings as console input, then the draw callbacks.
Frame firstFrame(const std::string& json) {
  const Scenario scenario = parseScenario(json, "case.json");
  WorldSpec world = scenario.initial;
  scenario.frames.front().applyTo(world);
  PluginHost host(TALLOWICK_MODULE);
  for (const SettingValue& value : scenario.savedSettings)
    host.settings().saved[value.name] = value.text;
  host.start();
  for (const SettingValue& value : scenario.frames.front().settings)
    host.settings().set(value.name, value.text);
  pluginsdk::sim::World built;
  built.build(world, host.game());
  pluginsdk::sim::DrawList frame;
  frame.begin(world.canvas);
  host.drawFrame(frame, 1);
  return {noBoxReason(world, host.settings()), !frame.calls().empty()};
}

TEST(NoBoxReason, IsGivenExactlyWhenTheModuleDrawsNothingAndNamesTheFirstFailingCondition) {
  const std::string watched =
      R"("players": [{"name": "A"}, {"name": "B"}], "camera": {"follows": 0})";
  const std::string drives = R"("cars": [{"player": 0}])";
  const struct {
    std::string json;
    const char* reason;  // nullptr: the box is drawn
  } cases[] = {
      {"{" + watched + ", " + drives + "}", nullptr},
      // The switch, clamped to 0 to 1: any value above 0 shows the box.
      {"{" + watched + ", " + drives + R"(, "settings": {"tlwShowStats": "0"}})",
       "tlwShowStats is 0, which switches the box off"},
      {"{" + watched + ", " + drives + R"(, "settings": {"tlwShowStats": -1}})",
       "tlwShowStats is 0, which switches the box off"},
      {"{" + watched + ", " + drives + R"(, "settings": {"tlwShowStats": "1e-50"}})",
       "tlwShowStats is 0, which switches the box off"},
      {"{" + watched + ", " + drives + R"(, "settings": {"tlwShowStats": 0.5}})", nullptr},
      {"{" + watched + ", " + drives + R"(, "frames": [{"settings": {"tlwShowStats": 0}}]})",
       "tlwShowStats is 0, which switches the box off"},
      {"{" + watched + ", " + drives + R"(, "inReplay": false})", "no replay plays"},
      {"{" + watched + ", " + drives + R"(, "frames": [{"camera": null}]})", "there is no camera"},
      {R"({"players": [{"name": "A"}], "camera": {"follows": null}, )" + drives + "}",
       "the camera follows nobody"},
      {R"({"players": [{"name": "A"}], )" + drives + "}", "the camera follows nobody"},
      {"{" + watched + ", " + drives + R"(, "replayEvent": false})",
       "the replay has no game event"},
      {"{" + watched + "}", "the watched player, players[0] \"A\", drives none of the cars"},
      {"{" + watched + R"(, "cars": [null, {"player": null}, {"player": 1}]})",
       "the watched player, players[0] \"A\", drives none of the cars"},
      {"{" + watched + R"(, "cars": [null, {"player": 1}, {"player": 0}]})", nullptr},
      // Another player of the same name drives a car; the watched one does not.
      {R"({"players": [{"name": "A"}, {"name": "A"}], "camera": {"follows": 0},
          "cars": [{"player": 1}]})",
       "the watched player, players[0] \"A\", drives none of the cars"},
      // Several conditions fail: the module's first one is named.
      {"{" + watched + R"(, "inReplay": false, "camera": null, "settings": {"tlwShowStats": 0}})",
       "tlwShowStats is 0"},
      {"{" + watched + R"(, "inReplay": false, "camera": null})", "no replay plays"},
      {R"({"players": [{"name": "A"}], "replayEvent": false})", "the camera follows nobody"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Frame frame = firstFrame(c.json);
    EXPECT_EQ(frame.drawn, c.reason == nullptr);
    if (c.reason == nullptr) {
      EXPECT_FALSE(frame.reason) << *frame.reason;
    } else {
      ASSERT_TRUE(frame.reason);
      EXPECT_EQ(frame.reason->rfind(c.reason, 0), 0u) << *frame.reason;
    }
  }
}

// The box's conditions are Tallowick's: a module that registers none of its settings is told
// none of them, however little the world holds.
TEST(NoBoxReason, IsNoneForAModuleWithoutTheBoxsSettings) {
  const Scenario scenario = parseScenario(R"({"inReplay": false, "camera": null})", "case.json");
  const pluginsdk::sim::Settings nothingRegistered;
  EXPECT_FALSE(noBoxReason(scenario.initial, nothingRegistered));
}

}  // namespace

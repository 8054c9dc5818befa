// What the load hook registers with the host, through the platform's loader.

#include <gtest/gtest.h>

#include "host/loader/PluginHost.h"
#include "plugin/Tallowick.h"

namespace {

struct ExpectedSetting {
  const char* name;
  const char* defaultValue;
  const char* description;
  float max;
};

const ExpectedSetting kExpected[] = {
    {"tlwShowStats", "1", "Toggle display of tallo wick", 1.0f},
    {"tlwPosX", "2", "Position of stat box X", 100.0f},
    {"tlwPosY", "85", "Position of stat box Y", 100.0f},
};

// ASSERT_EQ returns from this function alone: it keeps the loop from indexing past a short list,
// but the calling test carries on afterwards. Settings are matched to kExpected by index, so the
// order of registration is checked along with the contents.
void expectRegistered(PluginHost& host) {
  const auto& settings = host.settings().all();
  ASSERT_EQ(settings.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const pluginsdk::sim::Setting& s = settings[i];
    SCOPED_TRACE(kExpected[i].name);
    EXPECT_EQ(s.name, kExpected[i].name);
    EXPECT_EQ(s.defaultValue, kExpected[i].defaultValue);
    EXPECT_EQ(s.description, kExpected[i].description);
    EXPECT_TRUE(s.searchable);
    EXPECT_TRUE(s.hasMin);
    EXPECT_EQ(s.min, 0.0f);
    EXPECT_TRUE(s.hasMax);
    EXPECT_EQ(s.max, kExpected[i].max);
    EXPECT_TRUE(s.saveToConfig);
    // One bound value of either type: a bool for the switch, a float for a position.
    EXPECT_EQ(s.boundBools.size() + s.boundFloats.size(), 1u);
  }
  EXPECT_EQ(host.game().drawables.size(), 1u);
}

// The cast is unchecked and relies on the host having loaded TALLOWICK_MODULE, whose plug-in
// object is a Tallowick.
Tallowick& pluginOf(PluginHost& host) {
  return *static_cast<Tallowick*>(host.plugin());
}

TEST(LoadHook, RegistersThreeSettingsAndOneDrawCallback) {
  PluginHost host(TALLOWICK_MODULE);
  host.settings().writeOnBind = false;  // see the values as the plug-in made them
  host.start();
  expectRegistered(host);
  Tallowick& plugin = pluginOf(host);
  // False although the default is "1": with writeOnBind off, the default text never reaches the
  // bound bool.
  EXPECT_FALSE(*plugin.showStats);
  EXPECT_EQ(*plugin.posX, 2.0f);
  EXPECT_EQ(*plugin.posY, 85.0f);
  // Shared pointers are compared, not the values behind them: the registry must hold the very
  // object that the plug-in reads.
  EXPECT_EQ(host.settings().all()[0].boundBools[0], plugin.showStats);
  EXPECT_EQ(host.settings().all()[1].boundFloats[0], plugin.posX);
  EXPECT_EQ(host.settings().all()[2].boundFloats[0], plugin.posY);
}

TEST(LoadHook, OnUnloadWithdrawsNothing) {
  PluginHost host(TALLOWICK_MODULE);
  host.start();
  host.plugin()->onUnload();
  expectRegistered(host);
  EXPECT_EQ(host.settings().all()[1].boundFloats[0], pluginOf(host).posX);
}

TEST(LoadHook, BoundValuesFollowTheSettingsClamped) {
  PluginHost host(TALLOWICK_MODULE);
  // Must be set before start(), because binding happens there and writes the saved value.
  host.settings().saved["tlwPosY"] = "40";
  host.start();
  Tallowick& plugin = pluginOf(host);
  EXPECT_TRUE(*plugin.showStats);  // default "1", written at bind time
  EXPECT_EQ(*plugin.posY, 40.0f);  // the saved value wins over the default

  struct Case {
    const char* name;
    const char* text;
    float posX;
    bool show;
  };
  // "250" stops at the maximum of 100 and "-3" at the minimum of 0. The posX of the two
  // tlwShowStats rows is a filler that the loop does not check.
  for (const Case c : {Case{"tlwPosX", "50", 50.0f, true}, Case{"tlwPosX", "250", 100.0f, true},
                       Case{"tlwPosX", "-3", 0.0f, true}, Case{"tlwShowStats", "0", 0.0f, false},
                       Case{"tlwShowStats", "0.5", 0.0f, true}}) {
    ASSERT_EQ(host.settings().set(c.name, c.text), pluginsdk::sim::Settings::SetResult::ok);
    EXPECT_EQ(*plugin.showStats, c.show) << c.name << " " << c.text;
    if (std::string(c.name) == "tlwPosX") {
      EXPECT_EQ(*plugin.posX, c.posX) << c.text;
    }
  }
}

}  // namespace

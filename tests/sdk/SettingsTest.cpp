// The host's settings registry: registration, saved values, console input clamped to the range,
// bound values held equal to their setting, and how setting values are read and written as text.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "pluginsdk/CVarManagerWrapper.h"
#include "pluginsdk/sim/Settings.h"

namespace {

using pluginsdk::sim::Settings;

TEST(SettingsRegistry, ConsoleInputIsClampedToTheRangeAndWrittenIntoEveryBoundValue) {
  Settings settings;
  // Stored before the registration, so that 40 is there to replace the default of 2.
  settings.saved["pos"] = "40";
  CVarManagerWrapper manager(&settings);
  CVarWrapper pos = manager.registerCvar("pos", "2", "", true, true, 0.0f, true, 100.0f, true);
  // Both start at -1, outside the range of 0 to 100, so a value that was never written cannot pass
  // for a setting's value.
  auto first = std::make_shared<float>(-1.0f);
  auto second = std::make_shared<float>(-1.0f);
  pos.bindTo(first);
  pos.bindTo(second);
  EXPECT_EQ(*first, 40.0f);  // the saved value wins over the default, written at bind time

  // `kept` is the text the setting holds afterwards. Clamping rewrites it, so "250" is kept as
  // "100", while a number within the range stays as typed: " 7.5\t" keeps its blanks although the
  // bound floats read 7.5.
  struct Case {
    const char* text;
    float value;
    const char* kept;
  };
  for (const Case c : {Case{"50", 50.0f, "50"}, Case{"250", 100.0f, "100"}, Case{"-3", 0.0f, "0"},
                       Case{" 7.5\t", 7.5f, " 7.5\t"}}) {
    ASSERT_EQ(settings.set("pos", c.text), Settings::SetResult::ok) << c.text;
    EXPECT_EQ(*first, c.value) << c.text;
    EXPECT_EQ(*second, c.value) << c.text;
    EXPECT_EQ(settings.find("pos")->value, c.kept) << c.text;
  }
  // The two refusals differ: "abc" fails for a known setting, "nope" fails before its number could
  // matter.
  EXPECT_EQ(settings.set("pos", "abc"), Settings::SetResult::notANumber);
  EXPECT_EQ(settings.set("nope", "1"), Settings::SetResult::unknownName);
  EXPECT_EQ(*first, 7.5f);  // a refused value changes nothing

  // The setting outlives its bindings: "9" is still accepted, but the float stays at 7.5. The use
  // count of 1 shows that the registry and the wrapper `pos` hold no share of it any more.
  settings.unbindAll();
  ASSERT_EQ(settings.set("pos", "9"), Settings::SetResult::ok);
  EXPECT_EQ(*first, 7.5f);
  EXPECT_EQ(first.use_count(), 1);
}

TEST(SettingsRegistry, ABoolTakesAnyValueButZeroAsTrue) {
  Settings settings;
  CVarManagerWrapper manager(&settings);
  auto show = std::make_shared<bool>(false);
  // The wrapper returned here is a temporary, yet the later calls to set() still reach `show`: the
  // binding belongs to the setting, not to the wrapper.
  manager.registerCvar("show", "1", "", true, true, 0.0f, true, 1.0f, true).bindTo(show);
  EXPECT_TRUE(*show);
  // "-1" gives false because the range of 0 to 1 clamps it to 0 first. "0.5" lies within the range
  // and is not zero, so it gives true without any rounding.
  for (const auto& [text, value] :
       {std::pair{"0", false}, std::pair{"0.5", true}, std::pair{"-1", false}}) {
    ASSERT_EQ(settings.set("show", text), Settings::SetResult::ok);
    EXPECT_EQ(*show, value) << text;
  }
}

TEST(SettingsRegistry, ASecondRegistrationOfANameReturnsTheFirst) {
  Settings settings;
  settings.writeOnBind = false;
  CVarManagerWrapper manager(&settings);
  manager.registerCvar("x", "1", "first", false, false, 0, false, 0, false);
  // Differs from the first registration in its default, description, range and flags, so anything
  // taken over from it could be told apart. The checks below look at the number of settings, the
  // description and the value.
  manager.registerCvar("x", "2", "second", true, true, 0, true, 9, true);
  ASSERT_EQ(settings.all().size(), 1u);
  EXPECT_EQ(settings.all()[0].description, "first");
  EXPECT_EQ(settings.all()[0].value, "1");
}

TEST(SettingNumbers, ReadInTheCLocaleAndWrittenShortest) {
  struct Case {
    const char* text;
    bool accepted;
    float value;
  };
  // Too large and too small are treated differently: "1e39" exceeds the largest float, about
  // 3.4e38, and is refused, while "1e-50" lies below the smallest subnormal, about 1.4e-45, and
  // reads as zero. "1e-40" is subnormal and keeps its value. The same holds when the exponent
  // itself has too many digits for an integer. Blanks may surround a number but not follow its
  // sign, one leading plus is allowed, and "1e-50x" shows that underflow does not excuse trailing
  // characters.
  for (const Case c : {Case{"2", true, 2.0f},
                       Case{" 85 ", true, 85.0f},
                       Case{"0.5", true, 0.5f},
                       Case{"-3", true, -3.0f},
                       Case{"1e2", true, 100.0f},
                       Case{"", false, 0},
                       Case{"abc", false, 0},
                       Case{"1,5", false, 0},
                       Case{"5x", false, 0},
                       Case{"nan", false, 0},
                       Case{"inf", false, 0},
                       Case{"1e39", false, 0},
                       Case{"+5", true, 5.0f},
                       Case{"+0.5e1", true, 5.0f},
                       Case{"0.000001", true, 0.000001f},
                       Case{"1e-50", true, 0.0f},
                       Case{"-1e-50", true, -0.0f},
                       Case{"0.0000000000000000000000000000000000000000000000001", true, 0.0f},
                       Case{"1e-40", true, 1e-40f},
                       Case{"123e-50", true, 0.0f},
                       Case{"1e-99999999999999999999", true, 0.0f},
                       Case{"1e99999999999999999999", false, 0},
                       Case{"1000e-3", true, 1.0f},
                       Case{"-1e39", false, 0},
                       Case{"100000000000000000000000000000000000000000e-90", true, 0.0f},
                       Case{"++5", false, 0},
                       Case{"+-5", false, 0},
                       Case{"+", false, 0},
                       Case{"-", false, 0},
                       Case{"5e", false, 0},
                       Case{".", false, 0},
                       Case{"0x10", false, 0},
                       Case{"+inf", false, 0},
                       Case{"1e-50x", false, 0},
                       Case{"+ 5", false, 0}}) {
    const auto parsed = pluginsdk::sim::parseSettingNumber(c.text);
    EXPECT_EQ(parsed.has_value(), c.accepted) << '"' << c.text << '"';
    // An empty result must not be dereferenced, and refused rows carry only a filler value.
    if (parsed && c.accepted) {
      EXPECT_EQ(*parsed, c.value) << c.text;
      // -0.0f equals 0.0f in the comparison above, so only the sign bit shows that "-1e-50" kept
      // its minus.
      EXPECT_EQ(std::signbit(*parsed), std::signbit(c.value)) << c.text;
    }
  }
  // Shortest means the fewest digits that still read back as the same float: 0.1f is really about
  // 0.10000000149, yet "0.1" is enough. Whole numbers get no decimal point.
  EXPECT_EQ(pluginsdk::sim::formatSettingNumber(2.0f), "2");
  EXPECT_EQ(pluginsdk::sim::formatSettingNumber(0.1f), "0.1");
  EXPECT_EQ(pluginsdk::sim::formatSettingNumber(-100.0f), "-100");
}

}  // namespace

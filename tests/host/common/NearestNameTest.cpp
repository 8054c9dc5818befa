/*
 * Checks which known name, if any, is suggested for a mistyped one. A table sends typed words
 * through didYouMean, which returns the tail of an error message or empty text, and a second test
 * asks nearestName directly, where no suggestion is nullopt.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/common/NearestName.h"

namespace {

constexpr std::string_view kKeys[] = {"canvas",  "settings", "inReplay", "replayEvent", "teams",
                                      "players", "cars",     "camera",   "frames"};
// Two of these differ only in their last letter, so a wrong-case slip can lie close to both.
constexpr std::string_view kSettings[] = {"tlwShowStats", "tlwPosX", "tlwPosY"};
constexpr std::string_view kPlayerKeys[] = {"name",    "team",  "score", "goals",
                                            "assists", "saves", "shots"};

TEST(NearestName, NamesTheSlipAndNothingForAnotherWord) {
  // The last row gives its length, 7, so that the NUL after "camera" counts as part of the typed
  // name.
  const struct {
    std::string_view typed;
    std::span<const std::string_view> known;
    std::string meant;  // empty: none suggested
  } cases[] = {
      {"camara", kKeys, "\"camera\""},
      {"canvass", kKeys, "\"canvas\""},
      {"player", kKeys, "\"players\""},
      {"Frames", kKeys, "\"frames\""},
      {"replayevent", kKeys, "\"replayEvent\""},
      {"goal", kPlayerKeys, "\"goals\""},
      {"tlwPosx", kSettings, "\"tlwPosX\""},
      // Letter case weighs less than a typo: tlwposy is tlwPosY, not tlwPosX.
      {"tlwposy", kSettings, "\"tlwPosY\""},
      {"tlwShowStat", kSettings, "\"tlwShowStats\""},
      {"mmr", kPlayerKeys, ""},
      {"x", kKeys, ""},
      {"speed", kKeys, ""},
      {"", kKeys, ""},
      {"tlwColour", kSettings, ""},
      {std::string_view("camera\0", 7), kKeys, "\"camera\""},
  };
  for (const auto& c : cases) {
    const std::string tail = didYouMean(c.typed, c.known);
    // The quotes come from the table, so "camara" expects the tail ; did you mean "camera"?
    EXPECT_EQ(tail, c.meant.empty() ? "" : "; did you mean " + c.meant + "?") << c.typed;
  }
}

TEST(NearestName, AnExactNameIsNoSlipAndAHugeOneIsNotCompared) {
  EXPECT_EQ(nearestName("camera", kKeys), std::nullopt);
  // This name is 1,048,576 letters long.
  EXPECT_EQ(nearestName(std::string(1 << 20, 'c'), kKeys), std::nullopt);
}

}  // namespace

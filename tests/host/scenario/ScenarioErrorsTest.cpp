#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/cli/Commands.h"
#include "host/common/HostError.h"
#include "host/scenario/Scenario.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

struct BadScenario {
  const char* json;
  // Looked for anywhere in the error text, so a row may give only the part that matters, such as
  // "is not a finite" without the rest of the sentence.
  const char* message;
};

TEST(ScenarioErrors, NameThePathAndWhatIsWrong) {
  // Numeric rows sit just past a limit: 2147483648 is one above the largest 32-bit integer, 256
  // one above the largest team number, and 1e39 fits a double but not a float, whose largest value
  // is about 3.4e38. JSON paths count from 0 while the words in brackets count frames from 1, so
  // "frame 3" is frames[2].
  const BadScenario cases[] = {
      {"", "scene.json: not valid JSON"},
      {"{\"canvas\": [1920, 1080}", "scene.json: not valid JSON"},
      {"[]", "scene.json: expected a JSON object at the top, got an array"},
      {"{\"canvass\": [1, 1]}", "scene.json: unknown key \"canvass\"; did you mean \"canvas\"?"},
      {"{\"camara\": {}}", "scene.json: unknown key \"camara\"; did you mean \"camera\"?"},
      {"{\"Frames\": [{}]}", "scene.json: unknown key \"Frames\"; did you mean \"frames\"?"},
      {"{\"players\": [{\"name\": \"A\", \"goal\": 3}]}",
       "players[0]: unknown key \"goal\"; did you mean \"goals\"?"},
      {"{\"frames\": [], \"canvas\": [1, 1]}", "scene.json: \"frames\" is empty: nothing to play"},
      {"{\"canvas\": [1920]}", "canvas: expected [width, height], got an array"},
      {"{\"canvas\": [1920, 2147483648]}",
       "canvas[1]: expected a signed 32-bit integer, got 2147483648"},
      {"{\"canvas\": [1920.5, 1080]}", "canvas[0]: expected a signed 32-bit integer, got 1920.5"},
      {"{\"inReplay\": 1}", "inReplay: expected true or false, got 1"},
      {"{\"replayEvent\": \"yes\"}", "replayEvent: expected true or false, got a string"},
      {"{\"teams\": [{\"fontColor\": [1, 1, 1]}]}", "teams[0].fontColor: expected [r, g, b, a]"},
      {"{\"teams\": [{\"fontColor\": [1, 1, 1, 1e39]}]}",
       "teams[0].fontColor[3]: expected a number that fits a 32-bit float"},
      {"{\"teams\": [{}]}", "teams[0]: missing key \"fontColor\""},
      {"{\"players\": [{\"team\": 1}]}", "players[0]: missing key \"name\""},
      {"{\"players\": [{\"name\": 7}]}", "players[0].name: expected a string, got 7"},
      {"{\"players\": [{\"name\": \"A\", \"team\": 256}]}",
       "players[0].team: expected a team number from 0 to 255, got 256"},
      {"{\"players\": [{\"name\": \"A\", \"goals\": -2147483649}]}",
       "players[0].goals: expected a signed 32-bit integer, got -2147483649"},
      {"{\"players\": [{\"name\": \"A\", \"mmr\": 3}]}", "players[0]: unknown key \"mmr\""},
      {"{\"cars\": [{}]}", "cars[0]: missing key \"player\""},
      {"{\"cars\": [{\"player\": 0}]}",
       "cars[0].player: 0 points at no player (frame 1 has 0 players)"},
      {"{\"cars\": [{\"player\": -1}]}",
       "cars[0].player: expected a player index (0 or more), got -1"},
      {"{\"cars\": [7]}", "cars[0]: expected an object, got 7"},
      {"{\"camera\": {\"follows\": 2}, \"players\": [{\"name\": \"A\"}]}",
       "camera.follows: 2 points at no player (frame 1 has 1 players)"},
      {"{\"camera\": {}}", "camera: missing key \"follows\""},
      {"{\"settings\": {\"tlwPosX\": \"far left\"}}",
       "settings.tlwPosX: \"far left\" is not a finite decimal number"},
      {"{\"settings\": {\"tlwPosX\": \"inf\"}}", "settings.tlwPosX: \"inf\" is not a finite"},
      {"{\"settings\": {\"tlwPosX\": \"1e39\"}}",
       "settings.tlwPosX: \"1e39\" is too large for a 32-bit float"},
      {"{\"settings\": {\"tlwPosX\": -1e39}}",
       "settings.tlwPosX: \"-1e+39\" is too large for a 32-bit float"},
      {"{\"settings\": {\"tlwPosX\": \"1e99999\"}}",
       "settings.tlwPosX: \"1e99999\" is too large for a 32-bit float"},
      {"{\"settings\": {\"tlwPosX\": \"5e\"}}", "settings.tlwPosX: \"5e\" is not a finite"},
      {"{\"settings\": {\"tlwPosX\": \"-inf\"}}", "settings.tlwPosX: \"-inf\" is not a finite"},
      {"{\"settings\": {\"tlwPosX\": true}}",
       "settings.tlwPosX: expected a number or a string, got a boolean"},
      {"{\"frames\": {}}", "frames: expected an array, got an object"},
      {"{\"frames\": [{\"frames\": []}]}", "frames[0]: unknown key \"frames\""},
      {"{\"players\": [{\"name\": \"A\"}], \"frames\": [{}, {\"players\": [{\"name\": \"B\", "
       "\"goals\": 1.5}]}]}",
       "frames[1].players[0].goals: expected a signed 32-bit integer, got 1.5"},
      // A later frame takes away the player that the earlier cars point at.
      {"{\"players\": [{\"name\": \"A\"}, {\"name\": \"B\"}], \"cars\": [{\"player\": 1}], "
       "\"frames\": [{}, {}, {\"players\": [{\"name\": \"A\"}]}]}",
       "cars[0].player: 1 points at no player (frame 3 has 1 players)"},
  };
  for (const BadScenario& c : cases) {
    // The try block is inside the loop, so a row that fails its checks does not keep the later
    // rows from running.
    try {
      parseScenario(c.json, "scene.json");
      // Reached only when nothing was thrown. ADD_FAILURE records the failure without throwing, so
      // the handler below does not see it.
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const HostError& error) {
      EXPECT_EQ(error.exitStatus(), 2) << c.json;
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << "for " << c.json << "\n  got: " << error.what() << "\n  want: " << c.message;
    }
  }
}

// Whether every multi-byte UTF-8 sequence in the text is whole.
bool wholeUtf8(const std::string& text) {
  // The loop header has no step: the index moves on by whole sequences, so each pass starts where
  // the next lead byte should be.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone tells the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0
    // gives 4.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // A text cut after the 0xC3 of an accented e ends here, as two bytes are needed and one is
    // left. The test has to come before the inner loop, which would otherwise read past the end.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      // Bytes after the lead have 10 as their top two bits: 0xA9 & 0xC0 is 0x80 and passes, while
      // a quote mark, 0x22, gives 0 and fails.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(ScenarioErrors, QuotedInputIsCutToAReadableLengthWithItsFullSize) {
  // One byte per character, so a cut at any place leaves this key whole as UTF-8; only its length
  // is put to the test.
  const std::string longKey(1'000'000, 'k');
  std::string accented;
  // 500,000 characters of two bytes make 1,000,000 bytes. A cut that counts bytes alone could
  // split one of them, which wholeUtf8 would then notice.
  for (int i = 0; i < 500'000; ++i)
    accented += "\xC3\xA9";  // e with an acute accent, two bytes
  // The x at the end makes the million bytes no decimal number, so the whole value is refused and
  // has to be quoted.
  const std::string longValue = std::string(999'999, '1') + "x";
  const struct {
    // Owning strings, unlike in BadScenario: the rows are joined at run time, and pointers into
    // those temporaries would dangle once the table is built.
    std::string json;
    std::string message;
  } cases[] = {
      {"{\"" + longKey + "\": 1}", "scene.json: unknown key \"kkkk"},
      {"{\"players\": [{\"name\": \"A\", \"" + accented + "\": 1}]}", "players[0]: unknown key"},
      {"{\"settings\": {\"tlwPosX\": \"" + longValue + "\"}}", "settings.tlwPosX: \"1111"},
      {"{\"settings\": {\"" + longKey + "\": \"x\"}}", "settings.kkkk"},
      {"{\"frames\": [\"" + longKey, "scene.json: not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      parseScenario(c.json, "scene.json");
      ADD_FAILURE() << "accepted";
    } catch (const HostError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      // Far below the million bytes of the input, yet with room for the path and the explanation.
      // The failure output is cut as well, so that a regression does not flood the log.
      EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
      EXPECT_TRUE(wholeUtf8(message)) << message;
      // The row with broken JSON is the exception: its message is not asked to state a size. The
      // search is case-sensitive, so the "scene.json" in other rows does not match.
      if (c.message.find("JSON") == std::string::npos) {
        EXPECT_NE(message.find(" bytes)"), std::string::npos) << message;
      }
    }
  }
}

TEST(ScenarioErrors, DefaultsAndPatchesThatStay) {
  const Scenario scenario = parseScenario(
      R"({"players": [{"name": "A"}], "frames": [{"canvas": [800, 600]}, {"inReplay": false}]})",
      "scene.json");
  // Fatal on purpose, since the lines below index both frames.
  ASSERT_EQ(scenario.frames.size(), 2u);
  // A copy of the starting world, which each frame then patches in turn. A frame holds only its
  // changes, so they have to be applied in order and to the same world.
  WorldSpec world = scenario.initial;
  EXPECT_EQ(world.canvas, (Vector2{1920, 1080}));
  EXPECT_TRUE(world.inReplay && world.replayEvent && world.camera.exists);
  // The default camera exists but follows nobody, which is a different state from having no
  // camera.
  EXPECT_FALSE(world.camera.follows);
  EXPECT_EQ(world.teams.size(), 2u);
  scenario.frames[0].applyTo(world);
  scenario.frames[1].applyTo(world);
  EXPECT_EQ(world.canvas, (Vector2{800, 600}));  // kept from the frame before
  EXPECT_FALSE(world.inReplay);
  // Players given at the top level outlast both patches, as neither frame mentions them.
  EXPECT_EQ(world.players[0].name, "A");

  EXPECT_EQ(parseScenario("{}", "empty.json").frames.size(), 1u);  // one frame by default
}

// Colour components are fractions. One outside 0 to 1 is played as it is, with a warning naming
// its JSON path and what the box draws for it; no other value is warned about.
TEST(ScenarioErrors, AColourComponentOutside0To1IsWarnedAboutAndKept) {
  const struct {
    const char* json;
    std::vector<std::string> warnings;
  } cases[] = {
      {R"({"teams": [{"fontColor": [0, 0.5, 1, 1.0]}, {"fontColor": [-0.0, 1e-45, 0.999, 1]}]})",
       {}},
      {R"({"teams": [{"fontColor": [255, 128, 0, 255]}]})",
       {"scene.json: teams[0].fontColor[0]: 255 is outside 0 to 1, the scale of a colour "
        "component (1 is full); Tallowick's box draws it as 1 of 255",
        "scene.json: teams[0].fontColor[1]: 128 is outside 0 to 1, the scale of a colour "
        "component (1 is full); Tallowick's box draws it as 128 of 255",
        "scene.json: teams[0].fontColor[3]: 255 is outside 0 to 1, the scale of a colour "
        "component (1 is full); Tallowick's box draws it as 1 of 255"}},
      {R"({"frames": [{}, {"teams": [{"fontColor": [1, 1, 1, 1]}, {"fontColor": [1, 2.0, 1, -0.5]}]}]})",
       {"scene.json: frames[1].teams[1].fontColor[1]: 2.0 is outside 0 to 1, the scale of a "
        "colour component (1 is full); Tallowick's box draws it as 254 of 255",
        "scene.json: frames[1].teams[1].fontColor[3]: -0.5 is outside 0 to 1, the scale of a "
        "colour component (1 is full); Tallowick's box draws it as 129 of 255"}},
      {R"({"teams": [{"fontColor": [3.4e38, -3.4e38, 1, 1]}]})",
       {"scene.json: teams[0].fontColor[0]: 3.4e+38 is outside 0 to 1, the scale of a colour "
        "component (1 is full); Tallowick's box draws it as 255 of 255",
        "scene.json: teams[0].fontColor[1]: -3.4e+38 is outside 0 to 1, the scale of a colour "
        "component (1 is full); Tallowick's box draws it as 0 of 255"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Scenario scenario = parseScenario(c.json, "scene.json");
    EXPECT_EQ(scenario.warnings, c.warnings);
  }
  // Kept as given, for the module to draw as a host would hand it over.
  const Scenario kept =
      parseScenario(R"({"teams": [{"fontColor": [255, 0.5, 0, 1]}]})", "scene.json");
  EXPECT_EQ(kept.initial.teams[0].R, 255.0f);
}

// A setting name is known only once the plug-in has registered its settings: a run that names
// another fails before any frame, and leaves the trace file as it was.
TEST(ScenarioErrors, UnregisteredSettingNameDrawsNothing) {
  const support::TempDir dir("scenario-errors");
  // The unknown name stands in the second frame, behind a first one that could be played, so a
  // check made only as each frame comes up would be too late.
  const auto scenarioPath =
      dir.write("unknown-setting.json", R"({"frames": [{}, {"settings": {"tlwPosZ": "5"}}]})");
  // Old content to lose: opening the trace for writing before the names are checked would empty
  // it.
  const auto tracePath = dir.write("unknown-setting.trace", "previous trace\n");

  RunOptions options;
  options.scenario = scenarioPath;
  options.module = TALLOWICK_MODULE;
  options.trace = tracePath;
  try {
    runScenario(options);
    ADD_FAILURE() << "accepted an unregistered setting";
  } catch (const HostError& error) {
    EXPECT_EQ(error.exitStatus(), 2);
    EXPECT_NE(std::string(error.what())
                  .find("frames[1].settings.tlwPosZ: the plug-in registered no setting named "
                        "\"tlwPosZ\""),
              std::string::npos)
        << error.what();
  }
  // Read after the run has failed, when an early write or truncation would show.
  EXPECT_EQ(support::readFile(tracePath), "previous trace\n");
}

}  // namespace

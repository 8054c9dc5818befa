// Scenario files built to break a parser: nesting deeper than the stack, numbers beyond every
// number type. Each is bad input with a clear message, never a crash.

#include <gtest/gtest.h>

#include <string>

#include "host/common/HostError.h"
#include "host/scenario/Scenario.h"

namespace {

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

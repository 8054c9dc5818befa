// The host's saved settings: reading, precedence, writing back, and what a bad file does.

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "host/Commands.h"
#include "host/HostError.h"
#include "host/scenario/AtomicFile.h"
#include "host/scenario/ConfigFile.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

using support::readFile;
using support::TempDir;

TEST(ConfigFile, KeepsCommentsAndOtherPlugInsSettingsAndUpdatesValuesInPlace) {
  ConfigFile config = ConfigFile::parse(
      "// saved by the console\r\n"
      "otherPlugin_volume \"7\"\n"
      "\n"
      "  tlwPosX\t\"30\"   // moved left\n"
      "tlwPosX \"31\"\n",
      "config.cfg");
  const std::vector<ConfigFile::Entry> entries = config.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "otherPlugin_volume");
  EXPECT_EQ(entries[0].value, "7");
  EXPECT_EQ(entries[1].name, "tlwPosX");
  EXPECT_EQ(entries[1].value, "30");
  EXPECT_EQ(entries[1].line, 4u);
  EXPECT_EQ(entries[2].value, "31");

  config.set("tlwPosX", "45");
  config.set("tlwShowStats", "0");
  EXPECT_EQ(config.text(),
            "// saved by the console\n"
            "otherPlugin_volume \"7\"\n"
            "\n"
            "tlwPosX \"45\"\n"
            "tlwPosX \"45\"\n"
            "tlwShowStats \"0\"\n");
  EXPECT_EQ(ConfigFile::parse(config.text(), "again").text(), config.text());
}

TEST(ConfigFile, AMalformedLineIsNamedByFileAndLine) {
  const struct {
    const char* line;
    const char* what;
  } cases[] = {
      {"tlwPosX 30", "not in double quotes"},
      {"tlwPosX \"30", "closing quote is missing"},
      {"\"30\"", "no setting name"},
      {"tlwPosX", "no value"},
      {"tlwPosX \"30\" \"40\"", "text after the value"},
      {"tlwPosX = \"30\"", "not in double quotes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = std::string("// first\ntlwPosY \"5\"\n") + c.line + "\n";
    try {
      ConfigFile::parse(text, "dir/config.cfg");
      ADD_FAILURE() << "accepted";
    } catch (const HostError& error) {
      EXPECT_EQ(error.exitStatus(), HostError::kBadInput);
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("dir/config.cfg:3: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.what), std::string::npos) << message;
    }
  }
}

TEST(AtomicFile, AWriteThatFailsLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::filesystem::path target = dir.write("settings.cfg", "tlwPosX \"30\"\n");
  EXPECT_THROW(writeFileAtomically(target,
                                   [](const std::filesystem::path& temporary) {
                                     std::ofstream(temporary) << "tlwPos";  // cut short
                                     throw std::runtime_error("disk full");
                                   }),
               std::runtime_error);
  EXPECT_EQ(readFile(target), "tlwPosX \"30\"\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  writeFileAtomically(target, [](const std::filesystem::path& temporary) {
    std::ofstream(temporary) << "tlwPosX \"40\"\n";
  });
  EXPECT_EQ(readFile(target), "tlwPosX \"40\"\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A run of the module with --config; returns the x of the box's first rectangle on frame 1.
class ConfigRun : public ::testing::Test {
 protected:
  int firstRectX(const std::string& scenario) {
    RunOptions options;
    options.scenario = dir_.write("scenario.json", scenario);
    options.module = TALLOWICK_MODULE;
    options.trace = dir_.path() / "trace";
    options.config = config_;
    options.quiet = true;
    runScenario(options);
    const std::string trace = readFile(*options.trace);
    const std::size_t at = trace.find("DrawRect ");
    return at == std::string::npos ? -1 : std::stoi(trace.substr(at + 9));
  }
  std::string failure(const std::string& scenario) {
    try {
      firstRectX(scenario);
    } catch (const HostError& error) {
      EXPECT_EQ(error.exitStatus(), HostError::kBadInput);
      return error.what();
    }
    ADD_FAILURE() << "the run succeeded";
    return "";
  }

  static std::string scenario(const std::string& extra = "") {
    return R"({"players": [{"name": "A"}], "cars": [{"player": 0}], "camera": {"follows": 0})" +
           extra + "}";
  }

  TempDir dir_;
  std::filesystem::path config_ = dir_.path() / "tallowick.cfg";
};

TEST_F(ConfigRun, SavedValuesApplyAtRegistrationAndTheScenariosOwnWin) {
  // tlwPosX 2 puts the box's left edge at 41, 30 at 479, 60 at 949.
  EXPECT_EQ(firstRectX(scenario()), 41);
  dir_.write("tallowick.cfg", "tlwPosX \"30\"\n");
  EXPECT_EQ(firstRectX(scenario()), 479);
  dir_.write("tallowick.cfg", "tlwPosX \"30\"\n");
  EXPECT_EQ(firstRectX(scenario(R"(, "settings": {"tlwPosX": "60"})")), 949);
  dir_.write("tallowick.cfg", "tlwShowStats \"0\"\n");
  EXPECT_EQ(firstRectX(scenario()), -1);
}

TEST_F(ConfigRun, EverySavedSettingIsWrittenBackAtUnloadAndReadsBackTheSame) {
  dir_.write("tallowick.cfg", "// mine\notherPlugin_volume \"7\"\ntlwPosX \"30\"\n");
  firstRectX(scenario(R"(, "frames": [{}, {"settings": {"tlwPosY": "10"}}])"));
  const std::string written = readFile(config_);
  EXPECT_EQ(written,
            "// mine\notherPlugin_volume \"7\"\ntlwPosX \"30\"\ntlwShowStats \"1\"\n"
            "tlwPosY \"10\"\n");
  // Read back, the same values come out again.
  firstRectX(scenario());
  EXPECT_EQ(readFile(config_), written);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 3);
}

TEST_F(ConfigRun, AConfigFileThatDoesNotExistYetIsMadeAtUnload) {
  firstRectX(scenario());
  EXPECT_EQ(readFile(config_), "tlwShowStats \"1\"\ntlwPosX \"2\"\ntlwPosY \"85\"\n");
}

TEST_F(ConfigRun, AFailedRunNamesTheBadLineAndLeavesTheFileAsItWas) {
  // Long input is quoted cut short, with its full size.
  const std::string longText(100'000, 'x');
  const struct {
    std::string config;
    std::string scenarioExtra;
    std::string message;
  } cases[] = {
      {"tlwPosX \"30\"\ntlwPosY 40\n", "", "tallowick.cfg:2: the value is not in double quotes"},
      {"// x\n\ntlwPosY \"high\"\n", "", "tallowick.cfg:3: the value of tlwPosY, \"high\", is not"},
      {"tlwPosX \"30\"\n", R"(, "frames": [{"settings": {"tlwNope": "1"}}])",
       "frames[0].settings.tlwNope"},
      {"tlwPosY \"" + longText + "\"\n", "", "tallowick.cfg:1: the value of tlwPosY, \"xxxx"},
      {"tlwPosY " + longText + "\n", "", "tallowick.cfg:1: the value is not in double quotes"},
      {"", R"(, "frames": [{"settings": {")" + longText + R"(": "1"}}])",
       "the plug-in registered no setting named \"xxxx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    dir_.write("tallowick.cfg", c.config);
    const std::string message = failure(scenario(c.scenarioExtra));
    EXPECT_NE(message.find(c.message), std::string::npos) << message.substr(0, 400);
    EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
    EXPECT_EQ(readFile(config_), c.config);
  }
  // Another plug-in's setting is passed through unread, whatever its value.
  dir_.write("tallowick.cfg", "otherPlugin_mode \"loud\"\n");
  EXPECT_EQ(firstRectX(scenario()), 41);
}

}  // namespace

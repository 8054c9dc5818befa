// The host's saved settings: reading, precedence, writing back, and what a bad file does.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <fstream>
#include <stdexcept>

#include "host/cli/Commands.h"
#include "host/common/HostError.h"
#include "host/common/PathText.h"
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

  // The last line of a name counts: it alone changes, and setting the value it has changes
  // nothing.
  const std::string before = config.text();
  config.set("tlwPosX", "31");
  EXPECT_EQ(config.text(), before);
  config.set("tlwPosX", "45");
  config.set("tlwShowStats", "0");
  EXPECT_EQ(config.text(),
            "// saved by the console\r\n"
            "otherPlugin_volume \"7\"\n"
            "\n"
            "  tlwPosX\t\"30\"   // moved left\n"
            "tlwPosX \"45\"\n"
            "tlwShowStats \"0\"\r\n");
  EXPECT_EQ(ConfigFile::parse(config.text(), "again").text(), config.text());
}

TEST(ConfigFile, RewritingChangesOnlyWhatChanged) {
  // Each file gets tlwPosX "45" and tlwPosY "9": every other byte stays as it was.
  const struct {
    const char* label;
    std::string before;
    std::string after;
  } cases[] = {
      {"a comment and spacing after a changed value",
       "tlwPosX  \t\"30\"\t// moved left\ntlwPosY \"9\"\n",
       "tlwPosX  \t\"45\"\t// moved left\ntlwPosY \"9\"\n"},
      {"CRLF everywhere, a new setting too", "// mine\r\nother_volume\t\"7\"\r\ntlwPosX \"30\"\r\n",
       "// mine\r\nother_volume\t\"7\"\r\ntlwPosX \"45\"\r\ntlwPosY \"9\"\r\n"},
      {"a byte-order mark before the first setting", "\xEF\xBB\xBFtlwPosX \"30\"\ntlwPosY \"9\"\n",
       "\xEF\xBB\xBFtlwPosX \"45\"\ntlwPosY \"9\"\n"},
      {"a last line without an end gets the file's own", "a \"1\"\r\ntlwPosX \"45\"",
       "a \"1\"\r\ntlwPosX \"45\"\r\ntlwPosY \"9\"\r\n"},
      {"an empty file", "", "tlwPosX \"45\"\ntlwPosY \"9\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigFile config = ConfigFile::parse(c.before, "config.cfg");
    config.set("tlwPosX", "45");
    config.set("tlwPosY", "9");
    EXPECT_EQ(config.text(), c.after);
  }
}

TEST(ConfigFile, AByteOrderMarkIsNoPartOfTheFirstName) {
  const ConfigFile config = ConfigFile::parse("\xEF\xBB\xBFtlwPosX \"30\"\n", "config.cfg");
  ASSERT_EQ(config.entries().size(), 1u);
  EXPECT_EQ(config.entries()[0].name, "tlwPosX");
  try {
    ConfigFile::parse("\xEF\xBB\xBFtlwPosX 30\n", "config.cfg");
    ADD_FAILURE() << "accepted";
  } catch (const HostError& error) {
    EXPECT_EQ(std::string(error.what()),
              "config.cfg:1: tlwPosX: the value is not in double quotes, expected name "
              "\"value\"");
  }
}

// The message finds the line by its number and the name it starts with, and quotes nothing more:
// the file may be another one put at the settings' path (a password file's line is no business
// of a settings error).
TEST(ConfigFile, AMalformedLineIsNamedByFileLineAndNameAlone) {
  const struct {
    const char* line;
    const char* what;
    const char* named;   // how the message names the line after its number
    const char* secret;  // what the message must not quote
  } cases[] = {
      {"tlwPosX 30", "not in double quotes", "tlwPosX: ", "30"},
      {"tlwPosX \"30", "closing quote is missing", "tlwPosX: ", "30"},
      {"\"30\"", "no setting name", "", "30"},
      {"tlwPosX", "no value", "", "tlwPosX"},
      {"tlwPosX \"30\" \"40\"", "text after the value", "tlwPosX: ", "40"},
      {"tlwPosX = \"30\"", "not in double quotes", "tlwPosX: ", "30"},
      {"root:$6$salt$hash:19000:0:99999:7:::", "no value", "", "salt"},
      {"alice:x:1000:1000:Alice Secret,,,:/home/alice:/bin/sh", "not in double quotes", "",
       "alice"},
      {"password hunter2", "not in double quotes", "password: ", "hunter2"},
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
      EXPECT_EQ(message.rfind(std::string("dir/config.cfg:3: ") + c.named, 0), 0u) << message;
      EXPECT_NE(message.find(c.what), std::string::npos) << message;
      EXPECT_EQ(message.find(c.secret, std::string("dir/config.cfg:3: ").size() +
                                           std::string(c.named).size()),
                std::string::npos)
          << message;
    }
  }
}

// A run of the module with --config; returns the x of the box's first rectangle on frame 1. The
// scenario, the saved settings and the trace sit in a folder named in ASCII, or in one named
// with accented and CJK characters.
enum class Folder { ascii, nonAscii };

const char* folderName(Folder folder) {
  return folder == Folder::ascii ? "ascii" : "nonAscii";
}

void PrintTo(Folder folder, std::ostream* out) {
  *out << folderName(folder);
}

class ConfigRun : public ::testing::TestWithParam<Folder> {
 protected:
  // Writes a file in the run's folder.
  std::filesystem::path write(const std::string& name, const std::string& content) {
    support::writeFile(folder_ / name, content);
    return folder_ / name;
  }

  int firstRectX(const std::string& scenario) {
    RunOptions options;
    options.scenario = write("scenario.json", scenario);
    options.module = TALLOWICK_MODULE;
    options.trace = folder_ / "trace";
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
  std::filesystem::path folder_ =
      GetParam() == Folder::ascii ? dir_.path() : support::makeNonAsciiFolder(dir_.path());
  std::filesystem::path config_ = folder_ / "tallowick.cfg";
};

TEST_P(ConfigRun, SavedValuesApplyAtRegistrationAndTheScenariosOwnWin) {
  // tlwPosX 2 puts the box's left edge at 41, 30 at 479, 60 at 949.
  EXPECT_EQ(firstRectX(scenario()), 41);
  write("tallowick.cfg", "tlwPosX \"30\"\n");
  EXPECT_EQ(firstRectX(scenario()), 479);
  write("tallowick.cfg", "tlwPosX \"30\"\n");
  EXPECT_EQ(firstRectX(scenario(R"(, "settings": {"tlwPosX": "60"})")), 949);
  write("tallowick.cfg", "tlwShowStats \"0\"\n");
  EXPECT_EQ(firstRectX(scenario()), -1);
}

TEST_P(ConfigRun, EverySavedSettingIsWrittenBackAtUnloadAndReadsBackTheSame) {
  write("tallowick.cfg", "// mine\notherPlugin_volume \"7\"\ntlwPosX \"30\"\n");
  firstRectX(scenario(R"(, "frames": [{}, {"settings": {"tlwPosY": "10"}}])"));
  const std::string written = readFile(config_);
  EXPECT_EQ(written,
            "// mine\notherPlugin_volume \"7\"\ntlwPosX \"30\"\ntlwShowStats \"1\"\n"
            "tlwPosY \"10\"\n");
  // Read back, the same values come out again.
  firstRectX(scenario());
  EXPECT_EQ(readFile(config_), written);
  // A name on two lines: the last counts, and a run that changes no value writes nothing.
  const std::string twice = "tlwPosX \"10\"\n" + written;
  write("tallowick.cfg", twice);
  EXPECT_EQ(firstRectX(scenario()), 479);
  EXPECT_EQ(readFile(config_), twice);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 3);
}

// A file none of whose names the plug-in registers (an older version's) applies nothing, which
// the settings appended at unload would not show: a note says so.
TEST_P(ConfigRun, AFileOfNoneOfThePluginsSettingsSaysThatNothingApplied) {
  const struct {
    const char* config;
    bool noted;
  } cases[] = {
      {"tlwPositionX \"30\"\nother_volume \"1\"\n", true},
      {"tlwPositionX \"30\"\ntlwPosY \"40\"\n", false},
      {"// nothing but a comment\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    write("tallowick.cfg", c.config);
    testing::internal::CaptureStderr();
    EXPECT_EQ(firstRectX(scenario()), 41);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string note =
        "tallowick-host: note: " + pathText(config_) +
        " names none of the plug-in's settings (it registered "
        "\"tlwShowStats\", \"tlwPosX\" and \"tlwPosY\"): nothing in it applied";
    EXPECT_EQ(said.find(note) != std::string::npos, c.noted) << said;
  }
}

TEST_P(ConfigRun, AConfigFileThatDoesNotExistYetIsMadeAtUnload) {
  firstRectX(scenario());
  EXPECT_EQ(readFile(config_), "tlwShowStats \"1\"\ntlwPosX \"2\"\ntlwPosY \"85\"\n");
}

// Links and permission bits as POSIX systems have them.
#if !defined(_WIN32)
TEST_P(ConfigRun, ALinkedProtectedMarkedFileIsUpdatedWhereItLiesAndKeepsWhatItIs) {
  // The user's file, reached through a link, private, with a byte-order mark and CRLF.
  std::filesystem::create_directory(folder_ / "real");
  const std::filesystem::path real = write("real/tallowick.cfg", "\xEF\xBB\xBFtlwPosX \"30\"\r\n");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  std::filesystem::create_symlink("real/tallowick.cfg", config_);
  EXPECT_EQ(firstRectX(scenario()), 479) << "the mark hides no setting";
  EXPECT_TRUE(std::filesystem::is_symlink(config_));
  const std::string saved = readFile(real);
  EXPECT_EQ(saved, "\xEF\xBB\xBFtlwPosX \"30\"\r\ntlwShowStats \"1\"\r\ntlwPosY \"85\"\r\n");
  struct stat status {};
  ASSERT_EQ(stat(real.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // A run that changes nothing writes nothing: the very same file stays.
  firstRectX(scenario());
  struct stat again {};
  ASSERT_EQ(stat(real.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, status.st_ino);
  EXPECT_EQ(readFile(real), saved);
}
#endif

TEST_P(ConfigRun, AFailedRunNamesTheBadLineAndLeavesTheFileAsItWas) {
  // Long input is quoted cut short, with its full size.
  const std::string longText(100'000, 'x');
  const struct {
    std::string config;
    std::string scenarioExtra;
    std::string message;
  } cases[] = {
      {"tlwPosX \"30\"\ntlwPosY 40\n", "",
       "tallowick.cfg:2: tlwPosY: the value is not in double quotes"},
      {"// x\n\ntlwPosY \"high\"\n", "", "tallowick.cfg:3: the value of tlwPosY: \"high\" is not"},
      {"tlwPosX \"30\"\n", R"(, "frames": [{"settings": {"tlwNope": "1"}}])",
       "frames[0].settings.tlwNope"},
      {"tlwPosY \"" + longText + "\"\n", "", "tallowick.cfg:1: the value of tlwPosY: \"xxxx"},
      {"tlwPosY \"-1e39\"\n", "",
       "tallowick.cfg:1: the value of tlwPosY: \"-1e39\" is too large for a 32-bit float"},
      {"tlwPosY " + longText + "\n", "",
       "tallowick.cfg:1: tlwPosY: the value is not in double quotes"},
      {"", R"(, "frames": [{"settings": {")" + longText + R"(": "1"}}])",
       "the plug-in registered no setting named \"xxxx"},
      // Quoted input shows control bytes, never passes them to the terminal.
      {"tlwPosY \"\x1b[31mred\"\n", "", "tlwPosY: \"\\x1B[31mred\" is not a finite decimal number"},
      // A rewrite that the next run would refuse to read is refused itself.
      {"otherPlugin_x \"" + std::string((16u << 20) - 40, 'x') + "\"\n", "",
       "tallowick.cfg: cannot rewrite the saved settings: 16777235 bytes, more than the 16777216"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    write("tallowick.cfg", c.config);
    const std::string message = failure(scenario(c.scenarioExtra));
    EXPECT_NE(message.find(c.message), std::string::npos) << message.substr(0, 400);
    EXPECT_EQ(message.rfind(pathText(folder_), 0), 0u) << message.substr(0, 400);
    EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
    EXPECT_EQ(readFile(config_), c.config);
  }
  // Another plug-in's setting is passed through unread, whatever its value.
  write("tallowick.cfg", "otherPlugin_mode \"loud\"\n");
  EXPECT_EQ(firstRectX(scenario()), 41);
}

INSTANTIATE_TEST_SUITE_P(Folders, ConfigRun, ::testing::Values(Folder::ascii, Folder::nonAscii),
                         [](const auto& info) { return folderName(info.param); });

}  // namespace

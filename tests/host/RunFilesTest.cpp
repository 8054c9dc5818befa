// A run never damages the user's files: no output lands on an input, and a run that cannot write
// its outputs fails before the first frame, leaving every file and folder as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/Commands.h"
#include "host/HostError.h"
#include "host/picture/Image.h"
#include "host/picture/PngFile.h"
#include "host/picture/text/FontLookup.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

using support::readFile;
using support::TempDir;

constexpr const char* kScenario =
    R"({"canvas": [64, 36], "players": [{"name": "A"}], "cars": [{"player": 0}],
        "camera": {"follows": 0}, "frames": [{}, {}]})";

class RunFiles : public ::testing::Test {
 protected:
  RunFiles() {
    std::filesystem::copy_file(TALLOWICK_MODULE, module_);
    std::filesystem::copy_file(findDefaultFont(), font_);
    Image picture;
    picture.resize(4, 2);
    writePng(background_, picture);
  }

  // Runs with the copies above; the error's message, or "" when the run succeeded.
  std::string failure(RunOptions options) {
    options.scenario = scenario_;
    options.module = module_;
    options.quiet = true;
    try {
      runScenario(options);
    } catch (const HostError& error) {
      EXPECT_EQ(error.exitStatus(), HostError::kBadInput);
      return error.what();
    }
    return "";
  }

  TempDir dir_;
  std::filesystem::path scenario_ = dir_.write("s.json", kScenario);
  std::filesystem::path module_ = dir_ / "Tallowick.so";
  std::filesystem::path font_ = dir_ / "font.ttf";
  std::filesystem::path background_ = dir_ / "shot.png";
  std::filesystem::path config_ = dir_.write("a.cfg", "tlwPosX \"30\"\n");
};

TEST_F(RunFiles, NoOutputIsWrittenOverAnInputHoweverItIsNamed) {
  std::filesystem::create_hard_link(scenario_, dir_ / "hard.json");
  std::filesystem::create_symlink("Tallowick.so", dir_ / "module-link.so");
  std::filesystem::create_directory(dir_ / "frames");
  std::filesystem::copy_file(background_, dir_ / "frames" / "frame-0001.png");
  const struct {
    const char* label;
    std::optional<std::filesystem::path> trace;
    std::optional<std::filesystem::path> png;
    std::optional<std::filesystem::path> background;
    const char* overwritten;
  } cases[] = {
      {"trace onto the scenario", dir_ / "s.json", {}, {}, "the scenario"},
      {"trace onto a hard link of the scenario", dir_ / "hard.json", {}, {}, "the scenario"},
      {"trace onto a symlink to the module", dir_ / "module-link.so", {}, {}, "the module"},
      {"trace onto the config", config_, {}, {}, "the saved settings"},
      {"trace onto the font", font_, dir_ / "pictures", {}, "the font"},
      {"trace onto the background", background_, dir_ / "pictures", background_, "the background"},
      {"a picture onto the background",
       {},
       dir_ / "frames",
       dir_ / "frames" / "frame-0001.png",
       "the background"},
  };
  const std::string before[] = {readFile(scenario_), readFile(module_), readFile(config_),
                                readFile(font_), readFile(background_)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.trace = c.trace;
    options.png = c.png;
    options.background = c.background;
    options.config = config_;
    if (c.png) options.font = font_;
    const std::string message = failure(options);
    EXPECT_NE(message.find(std::string("would overwrite ") + c.overwritten), std::string::npos)
        << message;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "pictures"));
  }
  const std::string after[] = {readFile(scenario_), readFile(module_), readFile(config_),
                               readFile(font_), readFile(background_)};
  for (std::size_t i = 0; i < std::size(before); ++i)
    EXPECT_TRUE(before[i] == after[i]) << "input " << i << " changed";
}

TEST_F(RunFiles, ARunThatCannotWriteItsOutputsFailsBeforeDrawingAndLeavesNoFolder) {
  const std::filesystem::path readOnly = dir_.write("read-only.cfg", "tlwPosX \"30\"\n");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  ASSERT_EQ(mkfifo((dir_ / "fifo.cfg").c_str(), 0600), 0);
  std::filesystem::create_directories(dir_ / "frames" / "frame-0002.png");
  const std::filesystem::path aFile = dir_.write("a-file", "");
  const struct {
    const char* label;
    std::filesystem::path config;
    std::filesystem::path trace;
    std::filesystem::path png;
    std::string message;
  } cases[] = {
      {"a read-only config", readOnly, dir_ / "t.trace", dir_ / "out" / "pictures",
       readOnly.string() + ": cannot replace the saved settings: the file is marked read-only"},
      {"a config in no folder", dir_ / "none" / "a.cfg", dir_ / "t.trace", dir_ / "out",
       (dir_ / "none" / "a.cfg").string() +
           ": cannot make a temporary file for the saved settings in " + (dir_ / "none").string() +
           ": No such file or directory"},
      {"a config that is a FIFO", dir_ / "fifo.cfg", dir_ / "t.trace", dir_ / "out",
       (dir_ / "fifo.cfg").string() + ": cannot read the saved settings from a FIFO"},
      {"a trace in no folder", config_, dir_ / "none" / "t.trace", dir_ / "out",
       (dir_ / "none" / "t.trace").string() + ": cannot make a temporary file for the trace"},
      {"a frame's picture that cannot be replaced", config_, dir_ / "t.trace", dir_ / "frames",
       (dir_ / "frames" / "frame-0002.png").string() + ": cannot replace the picture"},
      {"a picture folder that is a file", config_, dir_ / "t.trace", aFile / "out",
       (aFile / "out").string() + ": cannot make the picture directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.config = c.config;
    options.trace = c.trace;
    options.png = c.png;
    const std::string message = failure(options);
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "t.trace"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out")) << "a refused run leaves no folder";
    EXPECT_FALSE(std::filesystem::exists(dir_ / "frames" / "frame-0001.png"));
  }
  EXPECT_EQ(readFile(readOnly), "tlwPosX \"30\"\n");
  EXPECT_EQ(readFile(config_), "tlwPosX \"30\"\n");
  // Nothing but what the test made: no temporary file anywhere.
  EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(dir_.path()), {}), 10);
}

}  // namespace

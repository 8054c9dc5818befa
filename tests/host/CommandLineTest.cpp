// The host program's exit status and message for bad picture and settings input.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/Files.h"
#include "support/TempDir.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace {

using support::TempDir;

struct Outcome {
  int status;
  std::string errors;
};

Outcome runHost(const TempDir& dir, const std::string& arguments) {
  const std::filesystem::path errors = dir.path() / "stderr.txt";
  const std::string command = std::string("\"") + TALLOWICK_HOST + "\" " + arguments + " 2>\"" +
                              errors.string() + "\" >/dev/null";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, support::readFile(errors)};
}

TEST(CommandLine, BadPictureOrSettingsInputExitsWithStatusTwoAndSaysWhy) {
  TempDir dir;
  const std::string scenario =
      dir.write("s.json", R"({"players": [{"name": "A"}], "cars": [{"player": 0}]})").string();
  const std::string notPng = dir.write("shot.png", "GIF89a").string();
  const std::string badConfig = dir.write("bad.cfg", "tlwPosX \"1\"\ntlwPosY 5\n").string();
  const std::string png = (dir.path() / "frames").string();
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"run " + scenario + " --png " + png + " --background " + notPng,
       notPng + ": cannot read it as a PNG image"},
      {"run " + scenario + " --background " + notPng, "--background is for pictures: add --png"},
      {"run " + scenario + " --png " + png + " --font " + notPng,
       notPng + ": cannot use it as a font"},
      {"run " + scenario + " --config " + badConfig, badConfig + ":2: the value is not in double"},
      {"run " + scenario + " --png", "--png needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = runHost(dir, c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.errors.find(c.message), std::string::npos) << outcome.errors;
  }
  EXPECT_FALSE(std::filesystem::exists(png));
}

TEST(CommandLine, APicturedRunWritesOneFileAFrameAndIsQuietOffATerminal) {
  TempDir dir;
  const std::string scenario =
      dir.write("s.json", R"({"canvas": [64, 36], "frames": [{}, {}, {"canvas": [32, 18]}]})")
          .string();
  const Outcome outcome =
      runHost(dir, "run " + scenario + " --png " + (dir.path() / "out").string());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  for (const char* name : {"frame-0001.png", "frame-0002.png", "frame-0003.png"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / name)) << name;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "out"), {}), 3);
}

}  // namespace

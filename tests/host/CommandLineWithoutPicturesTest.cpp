// The host program built without FreeType and libpng (the Windows build): every run works but
// one with pictures, which it refuses before it draws or writes anything.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/common/PathText.h"
#include "support/Files.h"
#include "support/Host.h"
#include "support/TempDir.h"

namespace {

TEST(CommandLineWithoutPictures, RefusesPicturesAndWritesNothing) {
  support::TempDir dir;
  const std::filesystem::path scenario =
      dir.write("s.json", R"({"players": [{"name": "A"}], "cars": [{"player": 0}]})");
  const std::filesystem::path trace = dir.path() / "frames.trace";
  const std::filesystem::path png = dir.path() / "frames";
  const support::ProgramOutcome outcome = support::runHost(
      dir, {"run", pathText(scenario), "--trace", pathText(trace), "--png", pathText(png)});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.errors.find("cannot write pictures; use a Linux build for --png"),
            std::string::npos)
      << outcome.errors;
  EXPECT_FALSE(std::filesystem::exists(png));
  EXPECT_FALSE(std::filesystem::exists(trace));
}

}  // namespace

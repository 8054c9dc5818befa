// A crash says where: the module's fault named with its object and offset and, where addr2line
// finds the module's symbols, its functions and source lines, innermost first, up to the host's
// own frames. Played through the module with a fault in its text fitting (FaultyTextFit.cpp).

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "host/common/PathText.h"
#include "support/Host.h"
#include "support/TempDir.h"

namespace {

using support::TempDir;

// A box in every frame: the draw path reaches the text fitting from frame 1.
constexpr const char* kScenario = R"({
  "players": [{"name": "Kestrel", "team": 1}], "cars": [{"player": 0}], "camera": {"follows": 0},
  "frames": [{}, {}]
})";

support::ProgramOutcome runFaulty(const TempDir& dir,
                                  std::vector<std::pair<std::string, std::string>> environment) {
  support::ProgramStreams streams;
  streams.environment = std::move(environment);
  streams.environment.emplace_back("TALLOWICK_TEST_FAULT", "null");
  return support::runHost(
      dir, {"run", pathText(dir.write("s.json", kScenario)), "--module", FAULTY_MODULE}, streams);
}

const std::string kCrashed =
#if defined(_WIN32)
    "tallowick-host: the module crashed \\(EXCEPTION_ACCESS_VIOLATION, an invalid memory "
    "access\\) in the draw callback of frame 1, at TallowickFaulty\\.dll\\+0x[0-9a-f]+";
#else
    "tallowick-host: the module crashed \\(SIGSEGV, an invalid memory access\\) in the draw "
    "callback of frame 1, at TallowickFaulty\\.so\\+0x[0-9a-f]+";
#endif
const std::string kLeft = "; the run's files are left as they were\n";

TEST(CrashPlace, ACrashNamesTheModulesFunctionsAndLinesInnermostFirst) {
  const TempDir dir("crash-place");
  const support::ProgramOutcome outcome = runFaulty(dir, {});
  EXPECT_EQ(outcome.status, 1);
#if defined(_WIN32)
  // Under Wine the object and offset alone: the debugging guide's addr2line line names them.
  EXPECT_TRUE(std::regex_match(outcome.errors, std::regex(kCrashed + kLeft))) << outcome.errors;
#else
  // The fault's function, the module's fitText that called it and the draw callback; then the
  // frames of the module's own std::function, and nothing of the host's.
  const std::regex named(
      kCrashed +
      ": \\(anonymous namespace\\)::faultAsAsked \\(tests/host/worker/FaultyTextFit\\.cpp:[0-9]+\\)"
      " < fitText \\(tests/host/worker/FaultyTextFit\\.cpp:[0-9]+\\)"
      " < Tallowick::render \\(overlay/Render\\.cpp:[0-9]+\\)(?: < [^;]*)?" +
      kLeft);
  EXPECT_TRUE(std::regex_match(outcome.errors, named)) << outcome.errors;
  for (const char* host : {"FramePlayer", "PluginHost", "runWorker", "Session"})
    EXPECT_EQ(outcome.errors.find(host), std::string::npos) << host << ": " << outcome.errors;
#endif
}

#if !defined(_WIN32)
// Without addr2line the place is the object and offset alone, never an error. The path holds the
// sandbox's program alone.
TEST(CrashPlace, WithoutAddr2lineTheObjectAndOffsetAlone) {
  const TempDir dir("crash-place-bare");
  for (const char* folder : {"/usr/bin", "/bin"}) {
    const std::filesystem::path bwrap = std::filesystem::path(folder) / "bwrap";
    if (std::filesystem::exists(bwrap) && !std::filesystem::exists(dir / "bwrap"))
      std::filesystem::create_symlink(bwrap, dir / "bwrap");
  }
  const support::ProgramOutcome outcome = runFaulty(dir, {{"PATH", dir.path().string()}});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(std::regex_match(outcome.errors, std::regex(kCrashed + kLeft))) << outcome.errors;
}
#endif

}  // namespace

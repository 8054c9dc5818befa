// Where the Windows host's private copy of the module lives, and that nothing of it outlives a
// host that was killed (on Linux the copy is an anonymous memory file, with nothing to leave).

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/common/PathText.h"
#include "support/Files.h"
#include "support/Host.h"
#include "support/LiveHost.h"
#include "support/TempDir.h"

namespace {

// The hosts that a test starts take this folder for the system's temporary folder (they inherit
// the test's environment); the test's own environment is restored after.
class HostsTemporaryFolder {
 public:
  explicit HostsTemporaryFolder(const std::filesystem::path& folder) {
    for (const wchar_t* name : kNames) {
      wchar_t value[32768];
      const DWORD length = GetEnvironmentVariableW(name, value, 32768);
      saved_.push_back(length == 0 ? std::nullopt : std::optional<std::wstring>(value));
      SetEnvironmentVariableW(name, folder.c_str());
    }
  }
  ~HostsTemporaryFolder() {
    for (std::size_t i = 0; i < std::size(kNames); ++i)
      SetEnvironmentVariableW(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  HostsTemporaryFolder(const HostsTemporaryFolder&) = delete;
  HostsTemporaryFolder& operator=(const HostsTemporaryFolder&) = delete;

 private:
  static constexpr const wchar_t* kNames[] = {L"TMP", L"TEMP"};
  std::vector<std::optional<std::wstring>> saved_;
};

// Every path under the folder, relative to it, folders ending in a slash. A folder that a host has
// just marked for deletion cannot be opened until it goes: it is listed, and not what is in it
// (the callers look again until what they expect is there).
std::vector<std::string> everythingIn(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied)) {
    paths.push_back(entry.path().lexically_relative(folder).generic_string() +
                    (entry.is_directory() ? "/" : ""));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A live view that is ended from outside (TerminateProcess, as Task Manager does, or a SIGKILL to
// Wine) leaves no copy of the module: its workers (the one that plays and the one started ahead)
// end with it, and the system deletes each copy as their handles close. The folders, which could
// not go while the copies were in them, go with the next copy made; a running worker's folder and
// copy stay whatever another host does beside it, as does a folder of the same name that holds
// anything.
TEST(ModuleCopy, AKilledHostLeavesNoCopyOfTheModule) {
  support::TempDir dir;
  const std::filesystem::path temporary = dir.path() / "temporary";
  std::filesystem::create_directory(temporary);
  std::filesystem::create_directory(temporary / "tallowick-module-1");
  support::writeFile(temporary / "tallowick-module-1" / "kept.txt", "kept");
  // Empty, but no copy's folder by its name: someone else's.
  std::filesystem::create_directory(temporary / "tallowick-module-mine");
  const std::vector<std::string> kept = {"tallowick-module-1/", "tallowick-module-1/kept.txt",
                                         "tallowick-module-mine/"};
  const HostsTemporaryFolder hostsTemporary(temporary);
  const std::string scenario = pathText(dir.write("s.json", "{}"));
  const std::string module = pathText(std::filesystem::path(TALLOWICK_MODULE).filename());

  support::LiveHost live(dir.path(), {scenario});
  // The spare worker copies the module as it starts, shortly after the view answers.
  std::vector<std::string> whileRunning;
  for (int i = 0; i < 100 && whileRunning.size() < 7; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    whileRunning = everythingIn(temporary);
  }
  ASSERT_EQ(whileRunning.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(whileRunning.begin(), whileRunning.begin() + 2),
            std::vector<std::string>(kept.begin(), kept.begin() + 2));
  EXPECT_EQ(whileRunning.back(), kept.back());
  std::vector<std::string> leftEmpty = kept;
  for (std::size_t i = 2; i < 6; i += 2) {
    const std::string folder = whileRunning[i];
    EXPECT_TRUE(folder.starts_with("tallowick-module-")) << folder;
    EXPECT_EQ(whileRunning[i + 1], folder + module);
    leftEmpty.push_back(folder);
  }
  std::sort(leftEmpty.begin(), leftEmpty.end());

  const support::ProgramOutcome beside = support::runHost(dir, {"run", scenario, "--quiet"});
  EXPECT_EQ(beside.status, 0) << beside.errors;
  EXPECT_EQ(everythingIn(temporary), whileRunning);

  live.kill();
  // The workers end as the host's job goes, a moment after the host.
  for (int i = 0; i < 100 && everythingIn(temporary) != leftEmpty; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(everythingIn(temporary), leftEmpty);

  const support::ProgramOutcome later = support::runHost(dir, {"run", scenario, "--quiet"});
  EXPECT_EQ(later.status, 0) << later.errors;
  EXPECT_EQ(everythingIn(temporary), kept);
}

}  // namespace

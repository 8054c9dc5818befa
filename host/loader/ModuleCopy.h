#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A private copy of a module's bytes for the loader to load, so that a build replacing the
// module's file while the host runs changes nothing for the module it loaded (on Windows a loaded
// DLL could not be replaced at all), and what is loaded is what was checked. Each copy is a new
// image, with none of an earlier load's static state.
// - Linux: a file of the module's own name in a staging folder of the files room's in the
//   system's temporary folder (mode 0700, locked while it lives), so that a debugger, a profiler or
//   a sanitizer in any process reads the module's symbols by its name. Both are removed as the
//   copy goes, at exit, and when a signal ends the host; one that a killed host left goes with the
//   next host's sweep as it makes a copy.
// - Windows: a file of the module's own name in a new folder of the system's temporary folder,
//   both removed once the module is unloaded. The system deletes the file as the host's handles
//   close, however it ends (killed too); the empty folder that a killed host leaves is removed by
//   the next host to make a copy.
// Where no copy can be made, path() is empty and the module's own file is loaded.
class ModuleCopy {
 public:
  // `name`: the module file's own name, which the copy keeps (the loader knows a DLL by it).
  ModuleCopy(std::string_view bytes, const std::filesystem::path& name);
  ~ModuleCopy();
  ModuleCopy(const ModuleCopy&) = delete;
  ModuleCopy& operator=(const ModuleCopy&) = delete;

  // The path the loader opens the copy by; empty when there is none.
  const std::filesystem::path& path() const { return path_; }
  // Linux: why no copy was made ("/tmp: No space left on device"), when none was.
  const std::string& problem() const { return problem_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path folder_;  // Windows: the copy's own folder
  void* file_ = nullptr;          // Windows: the handles that delete the copy and its folder
  void* folderHandle_ = nullptr;
  // Linux: the copy's staging folder (host/files/EndingSignalsHeld.h), removed with the copy.
  std::optional<std::size_t> slot_;
  std::string problem_;
};

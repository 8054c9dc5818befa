#pragma once

#include <filesystem>
#include <string_view>

// A private copy of a module's bytes for the loader to load, so that a build replacing the
// module's file during a run changes nothing for that run, and what is loaded is what was
// checked. On Linux an anonymous memory file, which vanishes with the process; where none can be
// made (and on Windows, for now) there is no copy and the file itself is loaded.
class ModuleCopy {
 public:
  explicit ModuleCopy(std::string_view bytes);
  ~ModuleCopy();
  ModuleCopy(const ModuleCopy&) = delete;
  ModuleCopy& operator=(const ModuleCopy&) = delete;

  // The path the loader opens the copy by; empty when there is none.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

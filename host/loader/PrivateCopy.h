#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

// Copies of a module that the host loads in place of the module's own file, so that a build can
// replace that file while the host runs (on Windows a loaded DLL cannot be written over), and so
// that each load is a fresh image of the module, with none of the last one's static state. Each
// copy has a name of its own in a folder of the host's own, made in the system's temporary folder
// and removed, with whatever copies are left in it, when this goes.
class PrivateModuleCopies {
 public:
  // Throws HostError (kBadModule) when the folder cannot be made.
  PrivateModuleCopies();
  ~PrivateModuleCopies();
  PrivateModuleCopies(const PrivateModuleCopies&) = delete;
  PrivateModuleCopies& operator=(const PrivateModuleCopies&) = delete;

  // Writes the module's bytes to a new copy named after `original` and returns its path. Throws
  // HostError (kBadModule) naming the copy when it cannot be written.
  std::filesystem::path make(std::string_view bytes, const std::filesystem::path& original);
  // Removes a copy once the module loaded from it is unloaded.
  void remove(const std::filesystem::path& copy);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::size_t made_ = 0;
};

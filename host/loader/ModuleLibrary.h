#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class ModuleCopy;

// A private copy of the module's bytes that another process made (the host, for its worker): it
// is loaded as it is, and removed by its maker.
struct PrivateCopy {
  std::filesystem::path path;
};

// A module file's bytes, read whole. Throws HostError (kBadModule) naming the file and what it is
// when it is no regular file, or cannot be read.
std::string readModuleFile(const std::filesystem::path& path);

// A dynamic library loaded through the platform's own loader, from a private copy of the bytes
// that were checked (see ModuleCopy.h); unloaded when this goes.
class ModuleLibrary {
 public:
  // Throws HostError (kBadModule) naming the file and what is wrong.
  explicit ModuleLibrary(const std::filesystem::path& path);
  // The module `path` held these bytes: they are checked and loaded, whatever the file holds now.
  ModuleLibrary(const std::filesystem::path& path, std::string_view bytes);
  // The module `path`, as its copy holds it.
  ModuleLibrary(const std::filesystem::path& path, const PrivateCopy& copy);
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  // The address of an exported symbol, or nullptr.
  void* symbol(const char* name) const;
  void unload();
  const std::filesystem::path& path() const { return path_; }

 private:
  // Loads the file `loadPath` through the platform's loader, named `path_` in messages.
  void load(const std::filesystem::path& loadPath);

  std::filesystem::path path_;
  std::unique_ptr<ModuleCopy> copy_;
  std::filesystem::path loadedFrom_;  // the path handed to the loader
  void* handle_ = nullptr;
};

#include "host/loader/ModuleLibrary.h"

#include "host/common/FileError.h"
#include "host/common/HostError.h"
#include "host/files/InputFile.h"
#include "host/loader/LoaderReason.h"
#include "host/loader/ModuleCopy.h"
#include "host/loader/RunPhase.h"
#include "host/loader/ThrownInModule.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

std::string lastLoaderError() {
#if defined(_WIN32)
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length == 0 ? "error " + std::to_string(code) : std::string(text, length);
  LocalFree(text);
  // Some messages name the file as an insert, which is not filled in here; the caller names it.
  for (std::size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1"))
    message.replace(at, 2, "the module");
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
    message.pop_back();
  return message;
#else
  const char* text = dlerror();
  return text == nullptr ? "unknown loader error" : text;
#endif
}

}  // namespace

// The module file's bytes, read as every input is (a folder, a FIFO or a device is refused by
// what it is).
std::string readModuleFile(const std::filesystem::path& path) {
  std::optional<std::string> bytes =
      readInputFileIfPresent(path, {.what = "the module",
                                    .maxBytes = kMaxBinaryInputBytes,
                                    .failureStatus = HostError::kBadModule});
  if (!bytes) {
    throw HostError(HostError::kBadModule,
                    fileError(path, "cannot load the module", "no such file"));
  }
  return std::move(*bytes);
}

ModuleLibrary::ModuleLibrary(const std::filesystem::path& path)
    : ModuleLibrary(path, readModuleFile(path)) {}

ModuleLibrary::ModuleLibrary(const std::filesystem::path& path, std::string_view bytes)
    : path_(path) {
  copy_ = std::make_unique<ModuleCopy>(bytes, path.filename());
#if defined(_WIN32)
  load(copy_->path().empty() ? std::filesystem::absolute(path) : copy_->path());
#else
  // A path without a slash would be searched for; name the file itself.
  load(!copy_->path().empty()   ? copy_->path()
       : path.has_parent_path() ? path
                                : std::filesystem::path("./" + path.string()));
#endif
}

ModuleLibrary::ModuleLibrary(const std::filesystem::path& path, const PrivateCopy& copy)
    : path_(path) {
  load(copy.path);
}

void ModuleLibrary::load(const std::filesystem::path& loadPath) {
  // The module's own code runs from here: its static constructors, then (PluginHost) its entry
  // points; a crash in it is reported naming the phase.
  enterPhase(RunPhase::loading);
  loadedFrom_ = loadPath;
  gRunPhase.moduleFile.store(loadedFrom_.c_str());
#if defined(_WIN32)
  // A file that fails to load is an error message here, never a dialog box that waits for a user.
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  handle_ = reinterpret_cast<void*>(LoadLibraryW(loadPath.c_str()));
  const DWORD loadError = GetLastError();
  SetThreadErrorMode(previousMode, nullptr);
  SetLastError(loadError);
#else
  handle_ = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  // A loader that catches an exception out of a static constructor fails the load with a code
  // for a reason ("error 541541187"): the exception is named instead, as one out of an entry
  // point is.
  std::optional<std::string> thrown;
  if (handle_ == nullptr) thrown = lastThrownInModule();
  leavePhase();
  if (handle_ == nullptr) gRunPhase.moduleFile.store(nullptr);
  if (thrown) {
    copy_.reset();
    throw HostError(HostError::kBadModule, *thrown);
  }
  if (handle_ == nullptr) {
    std::string reason = lastLoaderError();
#if !defined(_WIN32)
    // The loader names the copy; the message names the file already.
    if (reason.starts_with(loadPath.string() + ": ")) reason.erase(0, loadPath.string().size() + 2);
#endif
    copy_.reset();
    throw HostError(HostError::kBadModule,
                    fileError(path_, "not a loadable module", loaderReasonForPeople(reason)));
  }
}

ModuleLibrary::~ModuleLibrary() {
  unload();
}

void* ModuleLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

void ModuleLibrary::unload() {
  if (handle_ == nullptr) return;
  enterPhase(RunPhase::unloading);
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  leavePhase();
  gRunPhase.moduleFile.store(nullptr);
  handle_ = nullptr;
  copy_.reset();
}

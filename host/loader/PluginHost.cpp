#include "host/loader/PluginHost.h"

#include <exception>
#include <new>
#include <string>

#include "host/common/FileError.h"
#include "host/common/HostError.h"
#include "host/loader/LoaderReason.h"
#include "host/loader/ModuleException.h"
#include "host/loader/RunPhase.h"

namespace {

// The module's entry points, called through these so that a crash in one is named: a process
// holds one module (a worker, the benchmarks, the fuzzer).
pluginsdk::sim::Session::GetPlugin gGetPlugin = nullptr;
pluginsdk::sim::Session::DeleteMe gDeleteMe = nullptr;

std::uintptr_t namedGetPlugin() {
  enterPhase(RunPhase::getPlugin);
  const std::uintptr_t handle = gGetPlugin();
  // The session runs the load hook next.
  enterPhase(RunPhase::onLoad);
  return handle;
}

void namedDeleteMe() {
  enterPhase(RunPhase::deleteMe);
  gDeleteMe();
  leavePhase();
}

// Runs the module's code; a C++ exception that leaves it is named with the phase and the frame,
// and the run fails as for a bad module. Running out of memory stays what it is.
template <typename Call>
void inModule(Call&& call) {
  try {
    call();
  } catch (const std::bad_alloc&) {
    leavePhase();
    throw;
  } catch (const HostError&) {
    leavePhase();
    throw;
  } catch (...) {
    const std::string message = moduleExceptionMessage(std::current_exception());
    leavePhase();
    throw HostError(HostError::kBadModule, message);
  }
}

template <typename T>
T requireSymbol(const ModuleLibrary& library, const char* name) {
  void* address = library.symbol(name);
  if (address == nullptr) {
    throw HostError(HostError::kBadModule, fileError(library.path(), "not a plug-in module",
                                                     std::string("no export named '") + name +
                                                         "'; " + missingEntryPointAdvice()));
  }
  return reinterpret_cast<T>(address);
}

}  // namespace

PluginHost::PluginHost(const std::filesystem::path& modulePath) : library_(modulePath) {
  findEntryPoints();
}

PluginHost::PluginHost(const std::filesystem::path& modulePath, std::string_view bytes)
    : library_(modulePath, bytes) {
  findEntryPoints();
}

PluginHost::PluginHost(const std::filesystem::path& modulePath, const PrivateCopy& copy)
    : library_(modulePath, copy) {
  findEntryPoints();
}

void PluginHost::findEntryPoints() {
  record_ = requireSymbol<const ExportRecord*>(library_, "exports");
  const auto getPlugin = requireSymbol<pluginsdk::sim::Session::GetPlugin>(library_, "getPlugin");
  const auto deleteMe = requireSymbol<pluginsdk::sim::Session::DeleteMe>(library_, "deleteMe");
  if (record_->apiVersion != kPluginApiVersion) {
    throw HostError(HostError::kBadModule,
                    fileError(library_.path(), "not for this host",
                              "plug-in interface version " + std::to_string(record_->apiVersion) +
                                  ", this host speaks " + std::to_string(kPluginApiVersion)));
  }
  gGetPlugin = getPlugin;
  gDeleteMe = deleteMe;
  session_.emplace(&namedGetPlugin, &namedDeleteMe);
}

void PluginHost::start() {
  inModule([&] { session_->start(); });
  leavePhase();
}

void PluginHost::drawFrame(pluginsdk::sim::Canvas& canvas, std::size_t frame) {
  enterPhase(RunPhase::draw, frame);
  inModule([&] { session_->drawFrame(canvas); });
  leavePhase();
}

void PluginHost::stop() {
  if (session_) {
    enterPhase(RunPhase::onUnload);
    inModule([&] { session_->stop(); });
    leavePhase();
  }
  library_.unload();
}

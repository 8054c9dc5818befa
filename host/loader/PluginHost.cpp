#include "host/loader/PluginHost.h"

#include <string>

#include "host/common/HostError.h"
#include "host/common/PathText.h"

namespace {

template <typename T>
T requireSymbol(const ModuleLibrary& library, const char* name) {
  void* address = library.symbol(name);
  if (address == nullptr) {
    throw HostError(HostError::kBadModule,
                    pathText(library.path()) + ": no export named '" + name + "'");
  }
  return reinterpret_cast<T>(address);
}

}  // namespace

PluginHost::PluginHost(const std::filesystem::path& modulePath) : library_(modulePath) {
  record_ = requireSymbol<const ExportRecord*>(library_, "exports");
  const auto getPlugin = requireSymbol<pluginsdk::sim::Session::GetPlugin>(library_, "getPlugin");
  const auto deleteMe = requireSymbol<pluginsdk::sim::Session::DeleteMe>(library_, "deleteMe");
  if (record_->apiVersion != kPluginApiVersion) {
    throw HostError(HostError::kBadModule, pathText(modulePath) + ": plug-in interface version " +
                                               std::to_string(record_->apiVersion) +
                                               ", this host speaks " +
                                               std::to_string(kPluginApiVersion));
  }
  session_.emplace(getPlugin, deleteMe);
}

void PluginHost::stop() {
  if (session_) session_->stop();
  library_.unload();
}

#include "host/PluginHost.h"

#include <string>

#include "host/HostError.h"

namespace {

template <typename T>
T requireSymbol(const ModuleLibrary& library, const char* name) {
  void* address = library.symbol(name);
  if (address == nullptr) {
    throw HostError(HostError::kBadModule,
                    library.path().string() + ": no export named '" + name + "'");
  }
  return reinterpret_cast<T>(address);
}

}  // namespace

PluginHost::PluginHost(const std::filesystem::path& modulePath)
    : library_(modulePath),
      cvarManager_(std::make_shared<CVarManagerWrapper>(&settings_)),
      gameWrapper_(std::make_shared<GameWrapper>(&game_)) {
  record_ = requireSymbol<const ExportRecord*>(library_, "exports");
  getPlugin_ = requireSymbol<std::uintptr_t (*)()>(library_, "getPlugin");
  deleteMe_ = requireSymbol<void (*)()>(library_, "deleteMe");
  if (record_->apiVersion != kPluginApiVersion) {
    throw HostError(HostError::kBadModule, modulePath.string() + ": plug-in interface version " +
                                               std::to_string(record_->apiVersion) +
                                               ", this host speaks " +
                                               std::to_string(kPluginApiVersion));
  }
}

PluginHost::~PluginHost() {
  stop();
}

void PluginHost::start() {
  // The module's instance handle holds a Tallowick at offset 0 of the object, so it reads as a
  // handle to the base.
  instance_ = reinterpret_cast<PluginHandle*>(getPlugin_());
  started_ = true;
  BakkesMod::Plugin::BakkesModPlugin* object = plugin();
  if (object == nullptr) return;
  object->cvarManager = cvarManager_;
  object->gameWrapper = gameWrapper_;
  object->onLoad();
}

void PluginHost::drawFrame(pluginsdk::sim::Canvas& canvas) {
  // By index: a callback may register another one while it runs.
  for (std::size_t i = 0; i < game_.drawables.size(); ++i) {
    game_.drawables[i](CanvasWrapper(&canvas));
  }
}

void PluginHost::stop() {
  if (!library_.loaded()) return;
  if (started_) {
    if (BakkesMod::Plugin::BakkesModPlugin* object = plugin()) object->onUnload();
    game_.drawables.clear();
    deleteMe_();
  }
  // The bound values' shares were made by the module's code, which goes away with it.
  settings_.unbindAll();
  library_.unload();
  instance_ = nullptr;
}

BakkesMod::Plugin::BakkesModPlugin* PluginHost::plugin() const {
  return instance_ == nullptr ? nullptr : instance_->get();
}

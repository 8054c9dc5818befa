// A module built without the plug-in base's members (as by hand, not by pluginsdk_add_module): its
// plug-in class needs the base's type information and constructor, which nothing defines.

#include <cstdint>
#include <memory>

#include "pluginsdk/BakkesModPlugin.h"
#include "pluginsdk/ModuleEntryPoints.h"

namespace {

class Baseless final : public BakkesMod::Plugin::BakkesModPlugin {
 public:
  void onLoad() override {}
};

std::shared_ptr<Baseless> gInstance;

}  // namespace

extern "C" {
std::uintptr_t getPlugin() {
  if (!gInstance) gInstance = std::make_shared<Baseless>();
  return reinterpret_cast<std::uintptr_t>(&gInstance);
}
void deleteMe() {
  gInstance.reset();
}
const ExportRecord exports = {
    kPluginApiVersion, 0,        "BaselessModule.cpp", "Baseless", "Baseless", "0", 16, 0,
    &getPlugin,        &deleteMe};
}

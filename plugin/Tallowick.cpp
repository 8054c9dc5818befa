#include "plugin/Tallowick.h"

#include <utility>

std::shared_ptr<Tallowick> pluginInstance;

namespace {

// The plug-in type the record states; what its bits mean is the host's to say.
constexpr std::uint32_t kPluginTypeFlags = 16;

}  // namespace

extern "C" {

const ExportRecord exports = {
    .apiVersion = kPluginApiVersion,
    .reserved0 = 0,
    .sourcePath = __FILE__,
    .classText = TALLOWICK_CLASS_TEXT,
    .displayName = TALLOWICK_DISPLAY_NAME,
    .versionText = TALLOWICK_VERSION_TEXT,
    .typeFlags = kPluginTypeFlags,
    .reserved1 = 0,
    .getPluginFn = &getPlugin,
    .deleteMeFn = &deleteMe,
};

std::uintptr_t getPlugin() {
  if (!pluginInstance) pluginInstance = std::shared_ptr<Tallowick>(new Tallowick());
  return reinterpret_cast<std::uintptr_t>(&pluginInstance);
}

void deleteMe() {
  if (!pluginInstance) return;
  // Empty the instance handle first, then drop the share: if it was the last, the object goes now.
  std::shared_ptr<Tallowick> share = std::move(pluginInstance);
}

}  // extern "C"

void Tallowick::onLoad() {
  showStats = std::make_shared<bool>(false);
  posX = std::make_shared<float>(2.0f);
  posY = std::make_shared<float>(85.0f);

  cvarManager
      ->registerCvar("tlwShowStats", "1", "Toggle display of tallo wick", true, true, 0.0f, true,
                     1.0f, true)
      .bindTo(showStats);
  cvarManager
      ->registerCvar("tlwPosX", "2", "Position of stat box X", true, true, 0.0f, true, 100.0f, true)
      .bindTo(posX);
  cvarManager
      ->registerCvar("tlwPosY", "85", "Position of stat box Y", true, true, 0.0f, true, 100.0f,
                     true)
      .bindTo(posY);

  // Registered last, once every value it reads exists. It holds the object's address, no share.
  gameWrapper->RegisterDrawable([this](CanvasWrapper canvas) { render(canvas); });
}

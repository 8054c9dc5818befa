// A module for the SDK stand-in: one setting, myOverlayShow, and one rectangle drawn every frame
// while it is 1. Its plug-in class, its export record and its two entry points are all it holds;
// pluginsdk_add_module compiles in the rest (the plug-in base's members).

#include <cstdint>
#include <memory>
#include <utility>

#include "pluginsdk/BakkesModPlugin.h"
#include "pluginsdk/CanvasWrapper.h"
#include "pluginsdk/ModuleEntryPoints.h"

// The plug-in class. `final`: its object is destroyed as a MyOverlay, by the deleter of the handle
// that getPlugin makes, so no destructor needs to be virtual.
class MyOverlay final : public BakkesMod::Plugin::BakkesModPlugin {
 public:
  // The host has filled cvarManager and gameWrapper when it calls this.
  void onLoad() override {
    show_ = std::make_shared<bool>(true);
    cvarManager
        ->registerCvar("myOverlayShow", "1", "Show the rectangle", true, true, 0.0f, true, 1.0f,
                       true)
        .bindTo(show_);
    gameWrapper->RegisterDrawable([this](CanvasWrapper canvas) { render(canvas); });
  }

 private:
  // Called once a frame with the frame's canvas.
  void render(CanvasWrapper& canvas) {
    if (!*show_) return;
    canvas.SetColor(static_cast<char>(255), static_cast<char>(200), 40, static_cast<char>(255));
    canvas.DrawRect({40, 40}, {240, 120});
  }

  std::shared_ptr<bool> show_;
};

namespace {

// The module's own share of its one plug-in object; the host reads it in place.
std::shared_ptr<MyOverlay> gInstance;

}  // namespace

extern "C" {

const ExportRecord exports = {
    .apiVersion = kPluginApiVersion,
    .reserved0 = 0,
    .sourcePath = __FILE__,
    .classText = "MyOverlay",
    .displayName = "My overlay",
    .versionText = MY_OVERLAY_VERSION,
    .typeFlags = 16,
    .reserved1 = 0,
    .getPluginFn = &getPlugin,
    .deleteMeFn = &deleteMe,
};

std::uintptr_t getPlugin() {
  if (!gInstance) gInstance = std::shared_ptr<MyOverlay>(new MyOverlay());
  return reinterpret_cast<std::uintptr_t>(&gInstance);
}

void deleteMe() {
  std::shared_ptr<MyOverlay> share = std::move(gInstance);
}

}  // extern "C"

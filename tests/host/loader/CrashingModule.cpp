// A module that crashes where TALLOWICK_TEST_CRASH says: "loading", "getPlugin", "onLoad",
// "draw" (in the draw callback of frame 2), "onUnload", "deleteMe" or "unloading"; for the host's
// report of where a module crashed. TALLOWICK_TEST_END says how: "crash" (the default), "exit"
// (exit(0)) or "throw" (a C++ exception).

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "plugin/ModuleExport.h"
#include "pluginsdk/BakkesModPlugin.h"
#include "pluginsdk/ExportRecord.h"

namespace {

void crashIf(const char* phase) {
  const char* chosen = std::getenv("TALLOWICK_TEST_CRASH");
  if (chosen == nullptr || std::strcmp(chosen, phase) != 0) return;
  const char* how = std::getenv("TALLOWICK_TEST_END");
  if (how != nullptr && std::strcmp(how, "exit") == 0) std::exit(0);
  if (how != nullptr && std::strcmp(how, "throw") == 0)
    throw std::runtime_error("thrown on purpose");
  std::raise(SIGSEGV);
}

// Runs as the loader maps the module, before any entry point.
const bool gLoaded = (crashIf("loading"), true);

// Runs as the host unloads the module, after deleteMe.
struct Unloading {
  ~Unloading() { crashIf("unloading"); }
} gUnloading;

class Crashing final : public BakkesMod::Plugin::BakkesModPlugin {
 public:
  void onLoad() override {
    crashIf("onLoad");
    gameWrapper->RegisterDrawable([frames = 0](CanvasWrapper) mutable {
      if (++frames == 2) crashIf("draw");
    });
  }
  void onUnload() override { crashIf("onUnload"); }
};

std::shared_ptr<Crashing> gInstance;

}  // namespace

extern "C" {
TALLOWICK_EXPORT std::uintptr_t getPlugin() {
  crashIf("getPlugin");
  if (!gInstance && gLoaded) gInstance = std::make_shared<Crashing>();
  return reinterpret_cast<std::uintptr_t>(&gInstance);
}
TALLOWICK_EXPORT void deleteMe() {
  crashIf("deleteMe");
  std::shared_ptr<Crashing> share = std::move(gInstance);
}
TALLOWICK_EXPORT extern const ExportRecord exports;
const ExportRecord exports = {
    kPluginApiVersion, 0,        "CrashingModule.cpp", "Crashing", "Crashing", "0", 16, 0,
    &getPlugin,        &deleteMe};
}

// A module that crashes where TALLOWICK_TEST_CRASH says: "loading", "getPlugin", "onLoad",
// "draw" (in the draw callback of frame 2), "onUnload", "deleteMe" or "unloading"; for the host's
// report of where a module crashed. TALLOWICK_TEST_END says how: "crash" (the default, raising
// SIGSEGV), "exit" (exit(0)), "throw" (a C++ exception), or a fault of the processor's:
// "access" (writing through a null pointer), "divide" (an integer division by zero) or
// "overflow" (endless recursion); on Windows also "ExitProcess" (ExitProcess(0)).

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "plugin/ModuleExport.h"
#include "pluginsdk/BakkesModPlugin.h"
#include "pluginsdk/ExportRecord.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// A fault happens as written, reaching the processor, in a sanitized build too: the sanitizers
// would report it themselves, and the fake stack of their use-after-return check would keep the
// recursion off the real stack.
#if defined(__clang__)
#define TALLOWICK_FAULT_AS_WRITTEN __attribute__((no_sanitize("undefined", "address")))
#else
#define TALLOWICK_FAULT_AS_WRITTEN
#endif

namespace {

// Values the compiler cannot see through, so that each fault happens as written.
int* volatile gNowhere = nullptr;
volatile int gZero = 0;
volatile int gOne = 1;  // 1 / x is no division to the compiler, but a comparison

TALLOWICK_FAULT_AS_WRITTEN int deeper(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  // Never false, but the compiler cannot know: the recursion is not endless to it; and the frame
  // is written after the call, so that the call cannot become a jump.
  if (gZero == 0) frame[1] = static_cast<char>(deeper(depth + 1));
  return frame[0] + frame[1];
}

TALLOWICK_FAULT_AS_WRITTEN void crashIf(const char* phase) {
  const char* chosen = std::getenv("TALLOWICK_TEST_CRASH");
  if (chosen == nullptr || std::strcmp(chosen, phase) != 0) return;
  const char* how = std::getenv("TALLOWICK_TEST_END");
  if (how != nullptr && std::strcmp(how, "exit") == 0) std::exit(0);
  if (how != nullptr && std::strcmp(how, "throw") == 0)
    throw std::runtime_error("thrown on purpose");
  if (how != nullptr && std::strcmp(how, "access") == 0) *gNowhere = 1;
  if (how != nullptr && std::strcmp(how, "divide") == 0) gZero = gOne / gZero;
  if (how != nullptr && std::strcmp(how, "overflow") == 0) gZero = deeper(0);
#if defined(_WIN32)
  if (how != nullptr && std::strcmp(how, "ExitProcess") == 0) ExitProcess(0);
#endif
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

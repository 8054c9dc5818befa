// A module that crashes where TALLOWICK_TEST_CRASH says ("loading", "getPlugin", "deleteMe"),
// for the host's report of where a module crashed.

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plugin/ModuleExport.h"
#include "pluginsdk/ExportRecord.h"

namespace {

void crashIf(const char* phase) {
  const char* chosen = std::getenv("TALLOWICK_TEST_CRASH");
  if (chosen != nullptr && std::strcmp(chosen, phase) == 0) std::raise(SIGSEGV);
}

// Runs as the loader maps the module, before any entry point.
const int gLoaded = (crashIf("loading"), 1);

}  // namespace

extern "C" {
TALLOWICK_EXPORT std::uintptr_t getPlugin() {
  crashIf("getPlugin");
  return static_cast<std::uintptr_t>(gLoaded - 1);
}
TALLOWICK_EXPORT void deleteMe() {
  crashIf("deleteMe");
}
TALLOWICK_EXPORT extern const ExportRecord exports;
const ExportRecord exports = {
    kPluginApiVersion, 0,        "CrashingModule.cpp", "Crashing", "Crashing", "0", 16, 0,
    &getPlugin,        &deleteMe};
}

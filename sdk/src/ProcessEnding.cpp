#include "pluginsdk/sim/ProcessEnding.h"

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

std::atomic<void (*)()> gHook{nullptr};

}  // namespace

namespace pluginsdk::sim {

void onProcessEnding(void (*hook)()) {
  gHook.store(hook);
}

}  // namespace pluginsdk::sim

#if defined(_WIN32)
// A non-null `reserved` on detaching says that the process ends, rather than that the library is
// freed.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
    if (void (*hook)() = gHook.load()) hook();
  }
  return TRUE;
}
#endif

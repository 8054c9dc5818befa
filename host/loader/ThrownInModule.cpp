/*
 * On Windows, keeps for each thread the phase and frame of its last GCC C++ exception and words it
 * on request; elsewhere it reports none.
 */
#include "host/loader/ThrownInModule.h"

#include "host/loader/ModuleException.h"
#include "host/loader/RunPhase.h"

#if defined(_WIN32)
#include <windows.h>

namespace {

// The code GCC's unwinder raises a C++ exception with: "GCC".
constexpr DWORD kGccThrow = 0x20474343;

struct Noted {
  bool noted = false;
  RunPhase phase = RunPhase::loading;
  std::size_t frame = 0;
};

thread_local Noted tLastThrown;

}  // namespace

void noteThrownInModule(const _EXCEPTION_RECORD& record) {
  if (record.ExceptionCode == kGccThrow)
    tLastThrown = {true, gRunPhase.phase.load(), gRunPhase.frame.load()};
}

std::optional<std::string> lastThrownInModule() {
  // A note from another point is stale: one taken while frame 3 draws says nothing once frame 4
  // does.
  if (!gRunPhase.inModule.load() || !tLastThrown.noted ||
      tLastThrown.phase != gRunPhase.phase.load() || tLastThrown.frame != gRunPhase.frame.load())
    return std::nullopt;
  return moduleExceptionMessage(std::exception_ptr());
}

#else

std::optional<std::string> lastThrownInModule() {
  return std::nullopt;
}

#endif

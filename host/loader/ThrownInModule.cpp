#include "host/loader/ThrownInModule.h"

#include "host/common/RunPhase.h"
#include "host/loader/ModuleException.h"

#if defined(_WIN32)
#include <windows.h>

namespace {

// The code GCC's unwinder raises a C++ exception with: "GCC".
constexpr DWORD kGccThrow = 0x20474343;

struct Noted {
  const char* phase = nullptr;
  std::size_t frame = 0;
};

thread_local Noted tLastThrown;

}  // namespace

void noteThrownInModule(const _EXCEPTION_RECORD& record) {
  if (record.ExceptionCode == kGccThrow)
    tLastThrown = {gRunPhase.name.load(), gRunPhase.frame.load()};
}

std::optional<std::string> lastThrownInModule() {
  const char* phase = gRunPhase.name.load();
  if (phase == nullptr || tLastThrown.phase != phase || tLastThrown.frame != gRunPhase.frame.load())
    return std::nullopt;
  return moduleExceptionMessage(std::exception_ptr());
}

#else

std::optional<std::string> lastThrownInModule() {
  return std::nullopt;
}

#endif

#include "host/loader/ThrownInModule.h"

#include <cstddef>
#include <exception>
#include <utility>

#include "host/common/RunPhase.h"
#include "host/loader/ModuleException.h"

#if defined(_WIN32)
#include <unwind.h>
#include <windows.h>

#include <cstdint>
#include <typeinfo>

namespace {

// The code GCC's unwinder raises a C++ exception with ("GCC"), its one parameter the exception's
// unwind header.
constexpr DWORD kGccThrow = 0x20474343;

// The header the C++ runtime puts before each thrown object: the Itanium C++ ABI's
// __cxa_exception, which every module built by this toolchain lays out alike. A rethrown
// exception_ptr has the object's address where the type is.
struct ThrownHeader {
  std::type_info* exceptionType;
  void (*exceptionDestructor)(void*);
  void (*unexpectedHandler)();
  void (*terminateHandler)();
  ThrownHeader* nextException;
  int handlerCount;
  int handlerSwitchValue;
  const unsigned char* actionRecord;
  const unsigned char* languageSpecificData;
  std::uintptr_t catchTemp;
  void* adjustedPtr;
  _Unwind_Exception unwindHeader;
};

// The runtime's mark on its own exceptions: "GNUCC++" and 0 for a thrown object, 1 for a
// rethrown exception_ptr.
constexpr std::uint64_t exceptionClass(char last) {
  std::uint64_t value = 0;
  for (const char c : {'G', 'N', 'U', 'C', 'C', '+', '+', last})
    value = value << 8 | static_cast<unsigned char>(c);
  return value;
}

struct Thrown {
  const char* phase = nullptr;
  std::size_t frame = 0;
  bool isException = false;  // of a class derived from std::exception
  std::string what;
};

thread_local std::optional<Thrown> tLastThrown;

}  // namespace

void noteThrownInModule(const _EXCEPTION_RECORD& record) {
  const char* phase = gRunPhase.name.load();
  if (record.ExceptionCode != kGccThrow || record.NumberParameters < 1 || phase == nullptr) return;
  auto* unwind = reinterpret_cast<_Unwind_Exception*>(record.ExceptionInformation[0]);
  const bool rethrown = unwind->exception_class == exceptionClass(1);
  if (unwind->exception_class != exceptionClass(0) && !rethrown) return;
  ThrownHeader* header = reinterpret_cast<ThrownHeader*>(unwind + 1) - 1;
  void* object = unwind + 1;
  if (rethrown) {
    object = reinterpret_cast<void*>(header->exceptionType);
    header = static_cast<ThrownHeader*>(object) - 1;
  }
  Thrown thrown;
  thrown.phase = phase;
  thrown.frame = gRunPhase.frame.load();
  // What a catch of std::exception would do: the thrown type's own information finds the base.
  void* base = object;
  if (header->exceptionType != nullptr &&
      typeid(std::exception).__do_catch(header->exceptionType, &base, 1)) {
    thrown.isException = true;
    thrown.what = static_cast<const std::exception*>(base)->what();
  }
  tLastThrown = std::move(thrown);
}

std::optional<std::string> lastThrownInModule() {
  if (!tLastThrown || tLastThrown->phase != gRunPhase.name.load() ||
      tLastThrown->frame != gRunPhase.frame.load())
    return std::nullopt;
  return moduleExceptionMessage(tLastThrown->isException ? tLastThrown->what.c_str() : nullptr);
}

#else

std::optional<std::string> lastThrownInModule() {
  return std::nullopt;
}

#endif

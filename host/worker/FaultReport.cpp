#include "host/worker/FaultReport.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>

#include "host/loader/ModuleException.h"
#include "host/loader/RunPhase.h"
#include "host/loader/ThrownInModule.h"
#include "host/worker/WorkerMain.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

const char* signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGSEGV:
      return "SIGSEGV, an invalid memory access";
    case SIGILL:
      return "SIGILL, an illegal instruction";
    case SIGFPE:
      return "SIGFPE, an arithmetic error";
    case SIGABRT:
      return "SIGABRT, an abort";
#if defined(SIGBUS)
    case SIGBUS:
      return "SIGBUS, a bus error";
#endif
    default:
      return "a signal";
  }
}

// The module's exception, named as the worker names one it caught, and the process ends.
[[noreturn]] void reportException(const std::exception_ptr& thrown) {
  worker::tellHostOfFailure(moduleExceptionMessage(thrown));
  std::_Exit(1);
}

extern "C" void reportSignal(int signalNumber) {
  // On Windows the module's own C++ runtime aborts on an exception that nothing may catch (see
  // ThrownInModule.h): named as the exception it is.
  if (signalNumber == SIGABRT) {
    if (const std::optional<std::string> thrown = lastThrownInModule()) {
      worker::tellHostOfFailure(*thrown);
      std::_Exit(1);
    }
  }
  worker::flushAsProcessEnds();
  worker::tellHostOfFault(signalName(signalNumber));
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

std::terminate_handler gPreviousTerminate = nullptr;

[[noreturn]] void reportUncaught() {
  if (const std::exception_ptr thrown = std::current_exception()) reportException(thrown);
  gPreviousTerminate();
  std::abort();
}

#if defined(_WIN32)
const char* faultName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "EXCEPTION_ACCESS_VIOLATION, an invalid memory access";
    case EXCEPTION_IN_PAGE_ERROR:
      return "EXCEPTION_IN_PAGE_ERROR, a page of a mapped file could not be read";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "EXCEPTION_INT_DIVIDE_BY_ZERO, an integer division by zero";
    case EXCEPTION_INT_OVERFLOW:
      return "EXCEPTION_INT_OVERFLOW, an integer division that overflowed";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "EXCEPTION_ILLEGAL_INSTRUCTION, an illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "EXCEPTION_PRIV_INSTRUCTION, a privileged instruction";
    case EXCEPTION_STACK_OVERFLOW:
      return "EXCEPTION_STACK_OVERFLOW, the stack ran out";
    default:
      return nullptr;
  }
}

// Seen before any handler of the system's: the loader catches a fault while it loads or unloads
// a library and would turn it into a bare number or nothing at all. A C++ exception passes on,
// noted for the cases where the module's own runtime ends it.
LONG CALLBACK reportFault(EXCEPTION_POINTERS* fault) {
  const DWORD code = fault->ExceptionRecord->ExceptionCode;
  if (gRunPhase.inModule.load()) noteThrownInModule(*fault->ExceptionRecord);
  const char* name = faultName(code);
  if (name == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  worker::flushAsProcessEnds();
  worker::tellHostOfFault(name);
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_CONTINUE_SEARCH;
}
#endif

}  // namespace

void installFaultReport() {
  gPreviousTerminate = std::set_terminate(reportUncaught);
#if defined(_WIN32)
  AddVectoredExceptionHandler(1, reportFault);
  // Room for the report when the stack has run out.
  ULONG reserve = 64 * 1024;
  SetThreadStackGuarantee(&reserve);
  std::signal(SIGSEGV, reportSignal);
#else
  // A crash from running out of stack still reports.
  static char alternate[1 << 16];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  sigaltstack(&stack, nullptr);
  for (const int signalNumber : {SIGSEGV, SIGBUS}) {
    struct sigaction action {};
    action.sa_handler = reportSignal;
    action.sa_flags = SA_ONSTACK;
    sigaction(signalNumber, &action, nullptr);
  }
#endif
  for (const int signalNumber : {SIGILL, SIGFPE, SIGABRT})
    std::signal(signalNumber, reportSignal);
}

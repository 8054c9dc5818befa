#include "host/loader/CrashReport.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "host/common/HostError.h"
#include "host/common/RunPhase.h"
#include "host/loader/ModuleException.h"
#include "host/loader/ThrownInModule.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include "pluginsdk/sim/ProcessEnding.h"
#else
#include <unistd.h>
#endif

namespace {

// Writes with no allocation and little stack: it also runs when the stack has run out.
void say(const char* text) {
#if defined(_WIN32)
  DWORD written = 0;
  WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(2)), text,
            static_cast<DWORD>(std::strlen(text)), &written, nullptr);
#else
  [[maybe_unused]] const ssize_t written = write(2, text, std::strlen(text));
#endif
}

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

void sayPhase(const char* phase) {
  say(" ");
  say(phase);
  if (const std::size_t frame = gRunPhase.frame.load(); frame > 0) {
    char digits[24];
    char* at = digits + sizeof digits;
    *--at = '\0';
    for (std::size_t rest = frame; rest > 0; rest /= 10)
      *--at = static_cast<char>('0' + rest % 10);
    say(" ");
    say(at);
  }
}

// Ends the process at once, with no further handler of the host or the module run: the report
// is said, and code that the module left half done is not to be trusted.
[[noreturn]] void endNow(unsigned status) {
#if defined(_WIN32)
  TerminateProcess(GetCurrentProcess(), status);
#endif
  _exit(static_cast<int>(status));
}

void reportEndingInModule(const char* how) {
  const char* phase = gRunPhase.name.load();
  if (phase == nullptr) return;
  say("tallowick-host: the module ended the process (");
  say(how);
  say(")");
  sayPhase(phase);
  say("; the run's files are left as they were\n");
  endNow(HostError::kBadModule);
}

// The process ends in an orderly way (exit()) while the module's code runs: the module ended
// it. Said in one line, and the run fails: its files were not put in place.
extern "C" void reportExitInModule() {
  reportEndingInModule("exit");
}

// One line, made without allocation: "tallowick-host: the module crashed (SIGSEGV, ...) in the
// draw callback of frame 12; the run's files are left as they were".
extern "C" void reportCrashAndEnd(int signalNumber) {
  const char* phase = gRunPhase.name.load();
  // The module's own C++ runtime aborts on an exception that nothing may catch (see
  // ThrownInModule.h): named as the exception it is.
  if (signalNumber == SIGABRT && phase != nullptr) {
    if (const std::optional<std::string> thrown = lastThrownInModule()) {
      gRunPhase.name.store(nullptr);
      say(("tallowick-host: " + *thrown + "\n").c_str());
      endNow(HostError::kBadModule);
    }
  }
  say(phase == nullptr ? "tallowick-host: crashed (" : "tallowick-host: the module crashed (");
  say(signalName(signalNumber));
  say(")");
  if (phase != nullptr) sayPhase(phase);
  say("; the run's files are left as they were\n");
  // Said once: on Windows the C runtime ends a raised signal with _exit(3), which the SDK library
  // hears of as the process ending.
  gRunPhase.name.store(nullptr);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

std::terminate_handler gPreviousTerminate = nullptr;

// A C++ exception out of the module's code that nothing can catch: out of a static constructor
// (the system's loader does not pass it on) or a static destructor (which may not throw), or past
// a function that may not throw. Named as the host names one it caught, and the run fails as for
// a bad module; anything else that ends in terminate aborts as it would, which is reported above.
[[noreturn]] void reportUncaughtInModule() {
  if (gRunPhase.name.load() != nullptr) {
    if (const std::exception_ptr thrown = std::current_exception()) {
      const std::string line = "tallowick-host: " + moduleExceptionMessage(thrown) + "\n";
      // Said once, whatever the process does as it ends.
      gRunPhase.name.store(nullptr);
      say(line.c_str());
      endNow(HostError::kBadModule);
    }
  }
  gPreviousTerminate();
  std::abort();
}

#if defined(_WIN32)
// ExitProcess (or _exit) from the module's code: the host's program hears of it only through the
// SDK library, which the system detaches as the process ends.
void reportExitProcessInModule() {
  reportEndingInModule("ExitProcess");
}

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

// A fault in the module's code, seen before any handler of the system's: the loader catches a
// fault while it loads or unloads a library and would turn it into a bare number ("error
// 3221225620") or nothing at all. Only while the module's code runs (the host has no handler of
// its own for these), and only faults: a C++ exception passes on to the host's catch. The process
// ends with the fault's code, as Windows ends a program that crashed.
LONG CALLBACK reportFaultInModule(EXCEPTION_POINTERS* fault) {
  const DWORD code = fault->ExceptionRecord->ExceptionCode;
  const char* phase = gRunPhase.name.load();
  if (phase != nullptr) noteThrownInModule(*fault->ExceptionRecord);
  const char* name = faultName(code);
  if (phase == nullptr || name == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  say("tallowick-host: the module crashed (");
  say(name);
  say(")");
  sayPhase(phase);
  say("; the run's files are left as they were\n");
  endNow(code);
}
#endif

}  // namespace

void installCrashReport() {
  std::atexit(reportExitInModule);
  gPreviousTerminate = std::set_terminate(reportUncaughtInModule);
#if !defined(_WIN32)
  // A crash from running out of stack still reports.
  static char alternate[1 << 16];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  sigaltstack(&stack, nullptr);
  for (const int signalNumber : {SIGSEGV, SIGBUS}) {
    struct sigaction action {};
    action.sa_handler = reportCrashAndEnd;
    action.sa_flags = SA_ONSTACK;
    sigaction(signalNumber, &action, nullptr);
  }
#else
  pluginsdk::sim::onProcessEnding(reportExitProcessInModule);
  AddVectoredExceptionHandler(1, reportFaultInModule);
  // Room for the report when the stack has run out.
  ULONG reserve = 64 * 1024;
  SetThreadStackGuarantee(&reserve);
  std::signal(SIGSEGV, reportCrashAndEnd);
#endif
  for (const int signalNumber : {SIGILL, SIGFPE, SIGABRT})
    std::signal(signalNumber, reportCrashAndEnd);
}

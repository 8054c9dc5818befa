#include "host/loader/CrashReport.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/common/HostError.h"
#include "host/common/RunPhase.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

void say(const char* text) {
#if defined(_WIN32)
  [[maybe_unused]] const int written = _write(2, text, static_cast<unsigned>(std::strlen(text)));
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

// The process ends in an orderly way (exit()) while the module's code runs: the module ended
// it. Said in one line, and the run fails: its files were not put in place.
extern "C" void reportExitInModule() {
  const char* phase = gRunPhase.name.load();
  if (phase == nullptr) return;
  say("tallowick-host: the module ended the process (exit)");
  sayPhase(phase);
  say("; the run's files are left as they were\n");
  _exit(HostError::kBadModule);
}

// One line, made without allocation: "tallowick-host: the module crashed (SIGSEGV, ...) in the
// draw callback of frame 12; the run's files are left as they were".
extern "C" void reportCrashAndEnd(int signalNumber) {
  const char* phase = gRunPhase.name.load();
  say(phase == nullptr ? "tallowick-host: crashed (" : "tallowick-host: the module crashed (");
  say(signalName(signalNumber));
  say(")");
  if (phase != nullptr) sayPhase(phase);
  say("; the run's files are left as they were\n");
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

void installCrashReport() {
  std::atexit(reportExitInModule);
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
  std::signal(SIGSEGV, reportCrashAndEnd);
#endif
  for (const int signalNumber : {SIGILL, SIGFPE, SIGABRT})
    std::signal(signalNumber, reportCrashAndEnd);
}

/*
 * Deletes a process's temporary files when a signal ends it, and sweeps a folder for those that
 * dead processes left. Paths enter a registry of atomic slots through registerTemporary() and
 * leave it through forgetTemporary(); the signal handlers walk the same slots and delete what they
 * find. Registering does not grow the registry, so reserveTemporaries() has to make room before
 * more than 16 paths are held at once. The sweep does not use the registry: it goes by file names,
 * which carry the process number that temporaryMark() puts in.
 */
#include "host/files/TemporaryCleanup.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "host/common/PathText.h"
#include "host/common/RunPhase.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Char = std::filesystem::path::value_type;
using Slot = std::atomic<Char*>;

// Plain slots that the handlers can read without locks or allocation: each holds a copy of one
// registered path, or null. A registry outgrown is replaced by a larger copy and left allocated,
// since a handler may be reading it; the handlers never return.
Slot gFirstSlots[16];
std::atomic<Slot*> gSlots{gFirstSlots};
// Must not exceed the length of the array in gSlots: each walk over the slots takes it as its
// bound.
std::atomic<std::size_t> gCapacity{std::size(gFirstSlots)};

void removeFile(const Char* path) {
#if defined(_WIN32)
  DeleteFileW(path);
#else
  unlink(path);
#endif
}

void removeAll() {
  Slot* slots = gSlots.load();
  const std::size_t capacity = gCapacity.load();
  for (std::size_t i = 0; i < capacity; ++i) {
    if (const Char* path = slots[i].load()) removeFile(path);
  }
}

// Writes straight to descriptor 2, because a signal may have interrupted the program while a
// stream's buffer or lock was half updated.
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

// The default action is restored before the signal is raised again, so the process ends as it
// would have without a handler.
extern "C" void removeTemporariesAndEnd(int signalNumber) {
  removeAll();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// One line, made without allocation: "tallowick-host: the module crashed (SIGSEGV, ...) in the
// draw callback of frame 12; the run's temporary files are removed".
extern "C" void reportCrashAndEnd(int signalNumber) {
  const char* phase = gRunPhase.name.load();
  say(phase == nullptr ? "tallowick-host: crashed (" : "tallowick-host: the module crashed (");
  say(signalName(signalNumber));
  say(")");
  if (phase != nullptr) {
    say(" ");
    say(phase);
    if (const std::size_t frame = gRunPhase.frame.load(); frame > 0) {
      char digits[24];
      // Filled from the end: frame 12 stores '2', then '1', and leaves `at` on "12". A 64-bit
      // number has at most 20 digits, so 24 characters hold it and its terminator.
      char* at = digits + sizeof digits;
      *--at = '\0';
      for (std::size_t rest = frame; rest > 0; rest /= 10)
        *--at = static_cast<char>('0' + rest % 10);
      say(" ");
      say(at);
    }
  }
  say("; the run's temporary files are removed\n");
  removeTemporariesAndEnd(signalNumber);
}

void handle(int signalNumber, void (*handler)(int)) {
  // Kept ignored if it was: a host started under nohup goes on after its terminal closes.
  if (std::signal(signalNumber, handler) == SIG_IGN) std::signal(signalNumber, SIG_IGN);
}

// A process that exists but may not be queried counts as alive. So does a newer one that was given
// a dead run's number, in which case that run's leftovers stay.
bool alive(unsigned long pid) {
#if defined(_WIN32)
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // An ended process can still be opened while another handle to it exists, so its exit code
  // decides.
  const bool running = GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
#else
  // Signal 0 delivers nothing and only tests whether the process could be signalled.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

unsigned long processId() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

void installTemporaryCleanup() {
#if !defined(_WIN32)
  // A crash from running out of stack still reports.
  static char alternate[1 << 16];
  // The alternate stack serves only the thread that calls this.
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  sigaltstack(&stack, nullptr);
  for (const int signalNumber : {SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ})
    handle(signalNumber, removeTemporariesAndEnd);
  // std::signal() cannot ask for SA_ONSTACK, without which the handler would start on the
  // exhausted stack.
  for (const int signalNumber : {SIGSEGV, SIGBUS}) {
    struct sigaction action {};
    action.sa_handler = reportCrashAndEnd;
    action.sa_flags = SA_ONSTACK;
    sigaction(signalNumber, &action, nullptr);
  }
#endif
  handle(SIGINT, removeTemporariesAndEnd);
  handle(SIGTERM, removeTemporariesAndEnd);
  for (const int signalNumber : {SIGILL, SIGFPE, SIGABRT})
    handle(signalNumber, reportCrashAndEnd);
#if defined(_WIN32)
  handle(SIGSEGV, reportCrashAndEnd);
#endif
}

// `count` is how many more paths are to come. With 10 of 16 slots used, 5 more change nothing, 7
// more double the registry to 32, and 30 more make it 40.
void reserveTemporaries(std::size_t count) {
  const CleanupSignalsHeld held;
  Slot* old = gSlots.load();
  const std::size_t capacity = gCapacity.load();
  std::size_t used = 0;
  for (std::size_t i = 0; i < capacity; ++i)
    used += old[i].load() != nullptr ? 1 : 0;
  if (used + count <= capacity) return;
  const std::size_t grown = std::max(capacity * 2, used + count);
  Slot* slots = new Slot[grown];
  for (std::size_t i = 0; i < capacity; ++i)
    slots[i].store(old[i].load());
  // The array goes before its capacity: a handler that runs between the two stores sees the larger
  // array with the old count, which stays in bounds and covers the paths held so far.
  gSlots.store(slots);
  gCapacity.store(grown);
}

// The slot owns the copy until forgetTemporary() frees it.
void registerTemporary(const std::filesystem::path& path) {
  const auto& native = path.native();
  Char* copy = new Char[native.size() + 1];
  std::copy(native.begin(), native.end(), copy);
  copy[native.size()] = 0;
  Slot* slots = gSlots.load();
  const std::size_t capacity = gCapacity.load();
  for (std::size_t i = 0; i < capacity; ++i) {
    // Set anew for each slot, since a failed exchange overwrites it with the pointer it found.
    Char* empty = nullptr;
    if (slots[i].compare_exchange_strong(empty, copy)) return;
  }
  delete[] copy;
  throw std::runtime_error("too many temporary files at once");
}

// Paths are compared as text, so this needs the spelling that was registered; an unknown path
// changes nothing.
void forgetTemporary(const std::filesystem::path& path) {
  Slot* slots = gSlots.load();
  const std::size_t capacity = gCapacity.load();
  for (std::size_t i = 0; i < capacity; ++i) {
    Char* held = slots[i].load();
    if (held != nullptr && path.native() == held) {
      // Cleared before the copy is freed, so a handler that interrupts here does not read freed
      // memory.
      slots[i].store(nullptr);
      delete[] held;
      return;
    }
  }
}

// Must keep the form that removeLeftoverTemporaries() parses, such as ".tallowick-42-".
std::string temporaryMark() {
  return ".tallowick-" + std::to_string(processId()) + "-";
}

std::size_t removeLeftoverTemporaries(const std::filesystem::path& folder) {
  static const std::string kMark = ".tallowick-";
  std::size_t removed = 0;
  std::error_code error;
  // A folder that cannot be read ends the loop at once, without an exception.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = pathText(entry->path().filename());
    // .NAME.tallowick-PID-XXXXXX, a regular file of this user's, of a run no longer alive.
    const std::size_t mark = name.rfind(kMark);
    if (name.empty() || name[0] != '.' || mark == std::string::npos) continue;
    // For ".a.tallowick-42-Xy12Za", the mark is at 2, the digits at 13 and the dash at 15; the
    // dash and six characters end the name at 22.
    const std::size_t digits = mark + kMark.size();
    const std::size_t dash = name.find('-', digits);
    if (dash == std::string::npos || dash == digits || name.size() != dash + 7 ||
        name.find_first_not_of("0123456789", digits) != dash) {
      continue;
    }
    const unsigned long pid = std::stoul(name.substr(digits, dash - digits));
    if (pid == processId() || alive(pid)) continue;
#if !defined(_WIN32)
    struct stat status {};
    // lstat() does not follow a symlink, so one with a matching name is not a regular file and
    // stays.
    if (lstat(entry->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != geteuid()) {
      continue;
    }
#else
    if (!entry->is_regular_file(error)) continue;
#endif
    // A failed removal is not counted and does not stop the sweep, as the next increment resets
    // `error`.
    if (std::filesystem::remove(entry->path(), error)) ++removed;
  }
  return removed;
}

#if defined(_WIN32)

CleanupSignalsHeld::CleanupSignalsHeld() = default;
CleanupSignalsHeld::~CleanupSignalsHeld() = default;

#else

CleanupSignalsHeld::CleanupSignalsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof previous_);
  sigset_t ending;
  sigemptyset(&ending);
  // Crash signals are not held back and still report at once.
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ})
    sigaddset(&ending, signalNumber);
  sigprocmask(SIG_BLOCK, &ending, reinterpret_cast<sigset_t*>(previous_));
}

CleanupSignalsHeld::~CleanupSignalsHeld() {
  // Restores the earlier mask instead of unblocking, so signals that were already blocked stay so
  // and holders can be nested.
  sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(previous_), nullptr);
}

#endif

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/SystemReason.h"
#include "host/worker/WorkerProcess.h"

extern char** environ;

namespace {

// The worker's end of the channel and its phase word, as the worker finds them.
constexpr int kChannel = 3;
constexpr int kPhaseWord = 4;

using PhaseWord = std::atomic<std::uint64_t>;
static_assert(PhaseWord::is_always_lock_free, "the phase word is shared between two processes");

// The worker's phase word: the host's, or after a fork this process's own.
PhaseWord gOwnWord{0};
PhaseWord* gPhaseWord = &gOwnWord;

}  // namespace

struct WorkerProcess::Native {
  pid_t pid = -1;
  int channel = -1;
  const PhaseWord* phase = nullptr;  // mapped read-only: the worker writes, the host reads
  bool reaped = false;
  int status = 0;
  int terminal = -1;  // the host's terminal, handed to the worker's group until it ends
};

namespace {

// The host's terminal, when it has one and is in its foreground: a tool under which the worker
// starts (an interactive debugger) takes it over. -1 otherwise.
int foregroundTerminal() {
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0 && tcgetpgrp(terminal) == getpgrp()) return terminal;
  if (terminal >= 0) close(terminal);
  return -1;
}

// Gives the terminal back to the host's process group, which is not in its foreground then: the
// signal that a background group's change of the terminal raises is held meanwhile.
void takeTerminalBack(int& terminal) {
  if (terminal < 0) return;
  sigset_t held, previous;
  sigemptyset(&held);
  sigaddset(&held, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  tcsetpgrp(terminal, getpgrp());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(terminal);
  terminal = -1;
}

}  // namespace

WorkerProcess::WorkerProcess(const std::filesystem::path& program, const WorkerTools& tools)
    : native_(std::make_unique<Native>()) {
  const auto refuse = [](const std::string& what) {
    throw HostError(HostError::kUnexpected,
                    "cannot start a process for the module: " + what + ": " + systemReason(errno));
  };
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) refuse("socketpair");
  native_->channel = ends[0];
  // Above the numbers it is given as, so that placing it there never overwrites another.
  const int theirs = fcntl(ends[1], F_DUPFD_CLOEXEC, kPhaseWord + 1);
  close(ends[1]);
  if (theirs < 0) refuse("fcntl");
  // The phase word, in memory of a fixed size: the worker can neither shrink it under the host's
  // reading nor grow it.
  const int made = memfd_create("tallowick-phase", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (made < 0) refuse("memfd_create");
  const int word = fcntl(made, F_DUPFD_CLOEXEC, kPhaseWord + 1);
  close(made);
  if (word < 0 || ftruncate(word, sizeof(PhaseWord)) != 0 ||
      fcntl(word, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    refuse("the phase word");
  }
  void* mapped = mmap(nullptr, sizeof(PhaseWord), PROT_READ, MAP_SHARED, word, 0);
  if (mapped == MAP_FAILED) refuse("mmap");
  native_->phase = static_cast<const PhaseWord*>(mapped);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A tool's commands may come on standard input (gdb reads them there when it is no terminal).
  if (tools.wrapper.empty())
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // What the module prints goes where the host's own words go, never into a trace on standard
  // output.
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  posix_spawn_file_actions_adddup2(&actions, theirs, kChannel);
  posix_spawn_file_actions_adddup2(&actions, word, kPhaseWord);
  // Nothing else of the host's: no output file, temporary or listening socket.
  posix_spawn_file_actions_addclosefrom_np(&actions, kPhaseWord + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  sigdelset(&signals, SIGKILL);
  sigdelset(&signals, SIGSTOP);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // Under a tool, the shell reads its command, and the worker's program and arguments follow.
  std::vector<std::string> words = {program.string(), "__worker"};
  if (!tools.wrapper.empty()) {
    words.insert(words.begin(), {"/bin/sh", "-c", "exec " + tools.wrapper + " \"$@\"", "sh"});
    native_->terminal = foregroundTerminal();
    if (native_->terminal >= 0)
      posix_spawn_file_actions_addtcsetpgrp_np(&actions, native_->terminal);
  }
  std::vector<char*> arguments;
  for (std::string& word : words)
    arguments.push_back(word.data());
  arguments.push_back(nullptr);
  const int error =
      posix_spawn(&native_->pid, arguments[0], &actions, &attributes, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(theirs);
  close(word);
  if (error != 0) {
    takeTerminalBack(native_->terminal);
    errno = error;
    refuse(pathInMessage(program));
  }
}

WorkerProcess::~WorkerProcess() {
  kill();
  wait();
  takeTerminalBack(native_->terminal);
  close(native_->channel);
  if (native_->phase != nullptr) munmap(const_cast<PhaseWord*>(native_->phase), sizeof(PhaseWord));
}

bool WorkerProcess::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(native_->channel, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::size_t> WorkerProcess::receive(char* buffer, std::size_t size,
                                                  std::optional<std::chrono::milliseconds> limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(0));
  for (;;) {
    pollfd ready{native_->channel, POLLIN, 0};
    int wait = -1;
    if (limit) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    const int polled = poll(&ready, 1, wait);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return std::nullopt;
    const ssize_t got = recv(native_->channel, buffer, size, 0);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }
}

std::uint64_t WorkerProcess::phaseWord() const {
  return native_->phase->load(std::memory_order_acquire);
}

void WorkerProcess::kill() {
  if (!native_->reaped && native_->pid > 0) ::kill(-native_->pid, SIGKILL);
}

void endEveryWorker() {}

unsigned long WorkerProcess::id() const {
  return static_cast<unsigned long>(native_->pid);
}

// A tracer's process id, in the worker's status as the system keeps it.
bool WorkerProcess::debuggerAttached() const {
  std::ifstream status("/proc/" + std::to_string(native_->pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("TracerPid:"))
      return line.find_first_not_of("0 \t", 10) != std::string::npos;
  }
  return false;
}

WorkerProcess::Ending WorkerProcess::wait() {
  while (!native_->reaped && native_->pid > 0) {
    if (waitpid(native_->pid, &native_->status, 0) == native_->pid) {
      native_->reaped = true;
      takeTerminalBack(native_->terminal);
    } else if (errno != EINTR) {
      return {false, "an ending that cannot be read"};
    }
  }
  const int status = native_->status;
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return {false, name == nullptr ? "signal " + std::to_string(WTERMSIG(status))
                                   : std::string("SIG") + name};
  }
  return {WEXITSTATUS(status) == 0, "exit status " + std::to_string(WEXITSTATUS(status))};
}

namespace worker {

bool openHostChannel(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "__worker") != 0 || fcntl(kChannel, F_GETFD) == -1)
    return false;
  void* mapped =
      mmap(nullptr, sizeof(PhaseWord), PROT_READ | PROT_WRITE, MAP_SHARED, kPhaseWord, 0);
  close(kPhaseWord);
  if (mapped == MAP_FAILED) return false;
  // A child that the module forks never posts to the host: it has a word of its own (and one
  // forked past the C library's fork finds none there, and crashes alone).
  madvise(mapped, sizeof(PhaseWord), MADV_DONTFORK);
  gPhaseWord = static_cast<PhaseWord*>(mapped);
  pthread_atfork(nullptr, nullptr, [] { gPhaseWord = &gOwnWord; });
  return true;
}

void postPhase(std::uint64_t word) {
  gPhaseWord->store(word, std::memory_order_release);
}

bool sendToHost(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(kChannel, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

std::size_t receiveFromHost(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = recv(kChannel, buffer, size, 0);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }
}

}  // namespace worker

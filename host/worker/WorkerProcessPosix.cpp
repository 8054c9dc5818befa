#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/SystemReason.h"
#include "host/worker/Sandbox.h"
#include "host/worker/WorkerProcess.h"
#include "host/worker/WorkerProtocol.h"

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
  bool sandboxed = false;
  std::optional<std::uint64_t> outOfMemoryKillsAtStart;
};

namespace {

// How many processes the system's out-of-memory killer has ended since the system started; none
// where it does not say.
std::optional<std::uint64_t> outOfMemoryKills() {
  std::ifstream counters("/proc/vmstat");
  std::string name;
  for (std::uint64_t count = 0; counters >> name >> count;) {
    if (name == "oom_kill") return count;
  }
  return std::nullopt;
}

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

// Runs each start on the one thread that starts every worker, which lives as long as the host: the
// sandbox ends a worker when the thread that started it ends (--die-with-parent follows a thread,
// not the process), so a worker started from a thread that ends sooner would end with it.
class Starter {
 public:
  static void run(const std::function<void()>& start) {
    // Never destroyed: it serves until the process ends.
    static Starter* const starter = new Starter;
    std::packaged_task<void()> task(start);
    std::future<void> done = task.get_future();
    {
      std::lock_guard lock(starter->mutex_);
      starter->tasks_.push_back(std::move(task));
    }
    starter->arrived_.notify_one();
    done.get();
  }

 private:
  Starter() {
    std::thread([this] { serve(); }).detach();
  }

  [[noreturn]] void serve() {
    for (;;) {
      std::unique_lock lock(mutex_);
      arrived_.wait(lock, [&] { return !tasks_.empty(); });
      std::packaged_task<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::packaged_task<void()>> tasks_;
};

}  // namespace

WorkerProcess::WorkerProcess(const std::filesystem::path& program,
                             const std::filesystem::path& copyFolder, const WorkerTools& tools)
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
  // Nothing else of the host's: no output file, temporary or listening socket. The sandbox keeps
  // what it is handed.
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

  // Under a tool the worker starts under its command, and may take the host's terminal.
  if (!tools.wrapper.empty()) {
    native_->terminal = foregroundTerminal();
    if (native_->terminal >= 0)
      posix_spawn_file_actions_addtcsetpgrp_np(&actions, native_->terminal);
  }
  native_->sandboxed = playsInSandbox();
  native_->outOfMemoryKillsAtStart = outOfMemoryKills();
  std::vector<std::string> command =
      native_->sandboxed ? sandboxedCommand(program, copyFolder, tools, native_->terminal >= 0)
                         : wrappedCommand(tools, {program.string(), "__worker"});
  std::vector<char*> arguments;
  for (std::string& argument : command)
    arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  int error = 0;
  Starter::run([&] {
    error = posix_spawn(&native_->pid, command[0].c_str(), &actions, &attributes, arguments.data(),
                        environ);
  });
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(theirs);
  close(word);
  if (error != 0) {
    takeTerminalBack(native_->terminal);
    errno = error;
    refuse(pathInMessage(command[0]));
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
    // A stream socket may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a
    // vanished worker an error here rather than a SIGPIPE that ends the host.
    const ssize_t sent = ::send(native_->channel, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::size_t> WorkerProcess::receive(char* buffer, std::size_t size,
                                                  std::optional<std::chrono::milliseconds> limit) {
  // Fixed once, so that interrupted polls do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(0));
  for (;;) {
    pollfd ready{native_->channel, POLLIN, 0};
    int wait = -1;
    if (limit) {
      // Rounded up, so 0.4 ms left polls for 1 ms instead of timing out early. A deadline already
      // passed becomes 0, as a negative wait would mean for ever.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    const int polled = poll(&ready, 1, wait);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return std::nullopt;
    const ssize_t got = recv(native_->channel, buffer, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // An error such as a reset connection counts as the channel's end.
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

bool WorkerProcess::waitedForStandardError() {
  pollfd errors{2, POLLOUT, 0};
  if (poll(&errors, 1, 0) != 0) return false;
  while (poll(&errors, 1, -1) < 0 && errno == EINTR) {
  }
  return true;
}

namespace {

// A process's status as the system keeps it, line by line: its value after `name`.
std::string statusField(unsigned long pid, std::string_view name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
      return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return {};
}

// The processes that `pid` started, as the system lists them.
std::vector<unsigned long> childrenOf(unsigned long pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<unsigned long> children;
  for (unsigned long child = 0; list >> child;)
    children.push_back(child);
  return children;
}

// In the sandbox, the worker proper is its process 2 (process 1 supervises it, or is the tool
// it runs under): found among the sandbox's processes by the ids they have inside, as the
// system lists them outside. None until it is started.
std::optional<unsigned long> sandboxProcessTwo(unsigned long sandbox) {
  std::vector<unsigned long> pending = childrenOf(sandbox);
  for (std::size_t at = 0; at < pending.size() && at < 64; ++at) {
    const std::string ids = statusField(pending[at], "NSpid");
    if (ids.ends_with("\t2") || ids.ends_with(" 2")) return pending[at];
    for (const unsigned long child : childrenOf(pending[at]))
      pending.push_back(child);
  }
  return std::nullopt;
}

}  // namespace

unsigned long WorkerProcess::id() const {
  if (!native_->sandboxed) return static_cast<unsigned long>(native_->pid);
  // The sandbox starts its processes a moment after its own start.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (const std::optional<unsigned long> worker = sandboxProcessTwo(native_->pid)) return *worker;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return static_cast<unsigned long>(native_->pid);
}

bool WorkerProcess::debuggerAttached() const {
  const std::string tracer = statusField(id(), "TracerPid");
  return !tracer.empty() && tracer != "0";
}

std::optional<WorkerProcess::Ending> WorkerProcess::waitFor(std::chrono::milliseconds limit) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!native_->reaped && native_->pid > 0) {
    const pid_t done = waitpid(native_->pid, &native_->status, WNOHANG);
    if (done == native_->pid) {
      native_->reaped = true;
    } else if (done < 0 && errno != EINTR) {
      break;
    } else if (std::chrono::steady_clock::now() >= giveUp) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return wait();
}

namespace {

WorkerProcess::Ending endingOf(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return {false, name == nullptr ? "signal " + std::to_string(WTERMSIG(status))
                                   : std::string("SIG") + name};
  }
  return {WEXITSTATUS(status) == 0, "exit status " + std::to_string(WEXITSTATUS(status))};
}

}  // namespace

WorkerProcess::Ending WorkerProcess::wait() {
  while (!native_->reaped && native_->pid > 0) {
    if (waitpid(native_->pid, &native_->status, 0) == native_->pid) {
      native_->reaped = true;
      takeTerminalBack(native_->terminal);
    } else if (errno != EINTR) {
      return {false, "an ending that cannot be read"};
    }
  }
  return endingOf(native_->status);
}

bool WorkerProcess::killedFromOutside() {
  wait();
  return WIFSIGNALED(native_->status);
}

bool WorkerProcess::outOfMemoryKillSinceStart() const {
  const std::optional<std::uint64_t> now = outOfMemoryKills();
  return now && native_->outOfMemoryKillsAtStart && *now > *native_->outOfMemoryKillsAtStart;
}

namespace {

// The sandbox's first process (its process 1): it starts the worker proper and waits for it, then
// tells the host how the worker ended, which the sandbox's own status cannot (a SIGSEGV and
// exit(139) both end it with 139). No process of the sandbox may trace it, stop it or signal it,
// so the module cannot keep the sandbox from ending; every process left in it ends as it does.
[[noreturn]] void superviseWorker(pid_t worker) {
  prctl(PR_SET_DUMPABLE, 0);
  close(kPhaseWord);
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, 0);
    if (ended < 0 && errno == EINTR) continue;
    if (ended != worker && ended >= 0) continue;
    const WorkerProcess::Ending ending = endingOf(status);
    char message[128];
    worker::FieldWriter fields{message};
    fields.header(1 + 4 + ending.how.size(), worker::Kind::ended, 0);
    fields.u8(ending.clean ? 1 : 0);
    fields.text(ending.how);
    worker::sendToHost(message, static_cast<std::size_t>(fields.at - message));
    _exit(ending.clean ? 0 : 1);
  }
}

}  // namespace

namespace worker {

bool openHostChannel(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "__worker") != 0 || fcntl(kChannel, F_GETFD) == -1)
    return false;
  if (getpid() == 1) {
    const pid_t worker = fork();
    if (worker < 0) return false;
    if (worker > 0) superviseWorker(worker);
  }
  // No helper the module starts holds the channel: the host would wait on it.
  fcntl(kChannel, F_SETFD, FD_CLOEXEC);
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

void limitMemory(std::uint32_t mib) {
  if (mib == 0) return;
  const rlim_t bytes = static_cast<rlim_t>(mib) << 20;
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_AS, &limit);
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
    // An error reads as the host's end closing, on which the worker's request thread ends the
    // process.
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }
}

}  // namespace worker

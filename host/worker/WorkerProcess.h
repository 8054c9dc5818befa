#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// What a tool that looks inside the module needs of its process (host/worker/DEBUGGING.md): a
// command that it starts under, and a pause, before the module is loaded, until a debugger has
// attached. None by default.
struct WorkerTools {
  // A shell command; the worker's program and its arguments follow its words. Under it the
  // process has the host's standard input, and where the host has a terminal (in the
  // foreground) it is handed the terminal until it ends.
  std::string wrapper;
  bool waitForDebugger = false;
  bool any() const { return !wrapper.empty() || waitForDebugger; }
};

// The process a module plays in: this program started again as `PROGRAM __worker`, holding
// nothing of the host's but its end of the channel (its standard input empty, its standard output
// and error the host's standard error; on Windows, but under a tool, a pipe that a thread of the
// host relays there), in a process group of its own so that a terminal's Ctrl-C or hangup reaches
// the host alone, and never outliving the host (on Windows a job object that kills it when the
// host's handle closes; elsewhere it ends when its channel does). On Linux it plays in the sandbox
// where playsInSandbox() (Sandbox.h), and everything it starts ends with it.
class WorkerProcess {
 public:
  // Throws HostError (kUnexpected) when no process can be started.
  // `copyFolder`: the folder of the module's private copy, which the sandbox shows the worker;
  // `tools`: what it starts under.
  WorkerProcess(const std::filesystem::path& program, const std::filesystem::path& copyFolder,
                const WorkerTools& tools);
  // Kills the worker if it still runs, and waits for it.
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // False when the worker no longer takes what is sent.
  bool send(std::string_view bytes);
  // Waits for some bytes, at most `limit` (none: for ever): their count, 0 once the worker's end
  // is closed (it ended, or closed it), none when the time ran out.
  std::optional<std::size_t> receive(char* buffer, std::size_t size,
                                     std::optional<std::chrono::milliseconds> limit);
  // The word the worker posts where it is in (worker::phaseWord), as it is now; it stays readable
  // once the worker has ended.
  std::uint64_t phaseWord() const;
  // Ends the worker and whatever it started in its group, at once.
  void kill();
  // The process id that a debugger attaches to, and whether one has attached.
  unsigned long id() const;
  bool debuggerAttached() const;

  // How it ended, waited for: `clean` for exit status 0; `how` in words ("exit status 3",
  // "SIGKILL", "EXCEPTION_ACCESS_VIOLATION"). On Windows its last words are relayed first (for at
  // most 2 s: a process it started may hold the pipe).
  struct Ending {
    bool clean = false;
    std::string how;
  };
  Ending wait();
  // Whether, waited for, it was ended by a signal from outside: in the sandbox only such a kill
  // is told by the process's own status; otherwise the sandbox's first process tells how the
  // worker ended (Kind::ended).
  bool killedFromOutside();
  // The same, waited for at most `limit`: none when it still runs then.
  std::optional<Ending> waitFor(std::chrono::milliseconds limit);
  // Whether the host's standard error, where the worker's words go too, takes no bytes now (a
  // reader that is slow, a terminal paused); then waits until it does. The time a worker spends
  // blocked on it is its reader's, never the module's. Windows: whether the relay of the worker's
  // words was writing to it, and that write, waited for, took longer than a slow reader's; false
  // under a tool, whose worker holds the host's standard error itself.
  bool waitedForStandardError();
  // Whether the system's out-of-memory killer has ended a process since the worker started
  // (Linux counts each such kill, a control group's too): a worker ended by SIGKILL meanwhile was
  // most likely that process. Windows: false (it has no such killer; an allocation fails there).
  bool outOfMemoryKillSinceStart() const;

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

// Windows: ends every worker this host started, at once, before the host ends itself with
// Ctrl-C. Elsewhere a worker ends with its channel.
void endEveryWorker();

#if defined(_WIN32)
// For a test: the next `tries` to start a worker's process fail as Wine's loader fails one, with
// ERROR_INTERNAL_ERROR, before the system is asked.
void failNextWorkerStarts(int tries);
// How many tries to start a worker this process has made again after one failed so (a bench's
// count).
std::uint64_t workerStartsTriedAgain();
#endif

// The worker's own end of the channel, in the worker process (see WorkerMain.h).
namespace worker {
// Takes the channel and the phase word that the host handed over; false when the command line
// names none.
bool openHostChannel(int argc, char** argv);
// Sets the word the host reads for where the worker is; a child the module forks has a word of its
// own.
void postPhase(std::uint64_t word);
// Writes every byte; false when the host is gone. Safe in a signal handler.
bool sendToHost(const char* bytes, std::size_t size);
// Limits the worker's memory to `mib` MiB (0: none) before the module loads, where the system
// limits it from inside (Linux: an address-space limit, soft and hard); on Windows the host's job
// does.
void limitMemory(std::uint32_t mib);
// Blocks for some bytes; 0 once the host's end is closed.
std::size_t receiveFromHost(char* buffer, std::size_t size);
}  // namespace worker

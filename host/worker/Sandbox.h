#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/worker/WorkerProcess.h"

// The system's sandbox that a worker plays in. On Linux, bubblewrap: new user, PID, mount, network,
// IPC and UTS namespaces, no capabilities, a new session, ended with the thread that started it,
// and a read-only view of the system's libraries, the host's folder, the SDK library's folder and
// the folder of the module's private copy, each at its own path; an empty /tmp and its own /proc.
// On Windows the worker's job object and token (WorkerProcessWindows.cpp) are its box.

// Why this machine makes no sandbox, with what would allow it; none where it makes one. Found
// once a process, by making one (on Linux, bubblewrap running `true`).
const std::optional<std::string>& sandboxUnavailable();

// Whether the workers started from now on play in the sandbox: by default where this machine
// makes one. The command line decides it once (--sandbox).
void playInSandbox(bool on);
bool playsInSandbox();
// The folder of a file the worker needs besides the host's own and the copy's, shown read-only
// at its real path: the SDK library's, where the loader found it (an installed host's lib/).
void showFolderInSandbox(const std::filesystem::path& file);

// The most memory a worker may take, in MiB (--memory-limit; 0: none): on Linux an address-space
// limit that the worker sets on itself before the module loads, which nothing in the sandbox may
// raise again; on Windows the job's limit of each process's memory. None where the host is built
// with AddressSanitizer, whose shadow memory an address-space limit would refuse.
inline constexpr std::uint32_t kDefaultMemoryLimitMiB = 2048;
void limitWorkerMemory(std::uint32_t mib);
std::uint32_t workerMemoryLimit();

// One line for `info` and `--version`: whether this machine sandboxes a module, and how.
std::string sandboxSummary();

// The command that starts `program` as a worker in the sandbox, the copy's folder in its view
// (Linux). Under a tool (WorkerTools::wrapper) the worker starts under the tool's command, and
// the current folder is in the view, writable, and the worker's own; with `handsTerminal` the
// sandbox makes no session of its own, so that the worker can have the host's terminal.
std::vector<std::string> sandboxedCommand(const std::filesystem::path& program,
                                          const std::filesystem::path& copyFolder,
                                          const WorkerTools& tools, bool handsTerminal);

// The worker's words (its program and arguments), under the tool's command where there is one:
// the shell reads the command, and the worker's words follow.
std::vector<std::string> wrappedCommand(const WorkerTools& tools, std::vector<std::string> worker);

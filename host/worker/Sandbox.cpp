#include "host/worker/Sandbox.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<std::uint32_t> gMemoryLimit{kDefaultMemoryLimitMiB};

}  // namespace

void limitWorkerMemory(std::uint32_t mib) {
  gMemoryLimit = mib;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLOWICK_ADDRESS_SANITIZER 1
#endif
#endif

std::uint32_t workerMemoryLimit() {
#if defined(TALLOWICK_ADDRESS_SANITIZER)
  return 0;
#else
  return gMemoryLimit.load();
#endif
}

#if defined(_WIN32)

const std::optional<std::string>& sandboxUnavailable() {
  static const std::optional<std::string> none;
  return none;
}

void playInSandbox(bool) {}

void showFolderInSandbox(const std::filesystem::path&) {}

bool playsInSandbox() {
  return true;
}

std::string sandboxSummary() {
  return "sandbox: a job object, which ends every process the module starts with the module's, "
         "and a low-integrity token where the system takes one";
}

std::vector<std::string> sandboxedCommand(const std::filesystem::path& program,
                                          const std::filesystem::path&, const WorkerTools&, bool) {
  return {program.string()};
}

#else

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "host/common/SystemReason.h"

extern char** environ;

namespace {

// -1 until the command line or the first worker decides.
std::atomic<int> gSandboxed{-1};
// The folders the worker needs besides the host's own and the copy's.
std::mutex gShownMutex;
std::vector<std::filesystem::path> gShown;

// bubblewrap's program, found as a shell finds it; empty when it is not installed.
std::filesystem::path findBubblewrap() {
  const char* path = std::getenv("PATH");
  std::string_view folders = path == nullptr ? "/usr/bin:/bin" : path;
  while (!folders.empty()) {
    const std::size_t end = std::min(folders.find(':'), folders.size());
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, end)) / "bwrap";
    if (!folders.substr(0, end).empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    folders.remove_prefix(std::min(end + 1, folders.size()));
  }
  return {};
}

const std::filesystem::path& bubblewrap() {
  static const std::filesystem::path program = findBubblewrap();
  return program;
}

// A file with every link followed: the path inside the sandbox is the real one, as a debugger or
// profiler outside finds it.
std::filesystem::path realPathOf(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(file, error);
  return error ? file : real;
}

// What no worker may do and what it sees of the system: the namespaces, no capability, and the
// system's libraries read-only.
std::vector<std::string> systemView() {
  std::vector<std::string> view = {"--unshare-user",
                                   "--unshare-pid",
                                   "--unshare-net",
                                   "--unshare-ipc",
                                   "--unshare-uts",
                                   "--unshare-cgroup-try",
                                   "--die-with-parent",
                                   "--new-session",
                                   "--cap-drop",
                                   "ALL",
                                   "--as-pid-1",
                                   "--ro-bind",
                                   "/usr",
                                   "/usr"};
  // Where the system's own folders are links into /usr (a merged /usr), they are links inside.
  for (const char* folder : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(folder, error);
    if (std::filesystem::is_symlink(status)) {
      view.insert(view.end(),
                  {"--symlink", std::filesystem::read_symlink(folder, error).string(), folder});
    } else if (std::filesystem::is_directory(status)) {
      view.insert(view.end(), {"--ro-bind", folder, folder});
    }
  }
  if (access("/etc/ld.so.cache", R_OK) == 0)
    view.insert(view.end(), {"--ro-bind", "/etc/ld.so.cache", "/etc/ld.so.cache"});
  view.insert(view.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp", "--chdir", "/"});
  return view;
}

// Each library named in LD_PRELOAD, read-only: the worker starts as the host was started, and the
// loader has nothing to say about a preload it cannot find.
void addPreloads(std::vector<std::string>& command) {
  const char* preload = std::getenv("LD_PRELOAD");
  std::string_view names = preload == nullptr ? "" : preload;
  while (!names.empty()) {
    const std::size_t end = std::min(names.find_first_of(": "), names.size());
    const std::string name(names.substr(0, end));
    if (name.starts_with("/") && access(name.c_str(), R_OK) == 0)
      command.insert(command.end(), {"--ro-bind", name, name});
    names.remove_prefix(std::min(end + 1, names.size()));
  }
}

// Runs bubblewrap around `true` once: the first line it says when it cannot make the sandbox.
std::optional<std::string> tryBubblewrap(const std::filesystem::path& program) {
  std::vector<std::string> command = {program.string()};
  const std::vector<std::string> view = systemView();
  command.insert(command.end(), view.begin(), view.end());
  // By its path, as the worker is: a search would follow PATH inside.
  command.insert(command.end(),
                 {"--", access("/usr/bin/true", X_OK) == 0 ? "/usr/bin/true" : "/bin/true"});
  std::vector<char*> arguments;
  for (std::string& argument : command)
    arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  int said[2];
  if (pipe2(said, O_CLOEXEC) != 0) return "a pipe: " + systemReason(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, said[1], 2);
  pid_t pid = -1;
  const int error =
      posix_spawn(&pid, command[0].c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(said[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(said[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    if (text.size() < 4096) text.append(buffer, static_cast<std::size_t>(got));
  }
  close(said[0]);
  if (error != 0) return "bwrap cannot be started: " + systemReason(error);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  text = text.substr(0, text.find('\n'));
  if (text.starts_with("bwrap: ")) text.erase(0, 7);
  return "bubblewrap cannot make one here (" +
         (text.empty() ? "it ended with status " + std::to_string(WEXITSTATUS(status)) : text) +
         "); it needs user namespaces, which the system refuses (allow them: sysctl "
         "kernel.unprivileged_userns_clone=1 and user.max_user_namespaces above 0, or a "
         "container that permits them)";
}

}  // namespace

const std::optional<std::string>& sandboxUnavailable() {
  static const std::optional<std::string> reason = []() -> std::optional<std::string> {
    const std::filesystem::path& program = bubblewrap();
    if (program.empty())
      return "bubblewrap (bwrap) is not installed (Debian's package bubblewrap: scripts/deps.sh "
             "base installs it)";
    return tryBubblewrap(program);
  }();
  return reason;
}

void playInSandbox(bool on) {
  gSandboxed = on ? 1 : 0;
}

void showFolderInSandbox(const std::filesystem::path& file) {
  const std::lock_guard lock(gShownMutex);
  gShown.push_back(realPathOf(file).parent_path());
}

bool playsInSandbox() {
  if (gSandboxed.load() < 0) gSandboxed = sandboxUnavailable() ? 0 : 1;
  return gSandboxed.load() == 1;
}

std::string sandboxSummary() {
  if (const std::optional<std::string>& reason = sandboxUnavailable())
    return "sandbox: none, the module plays as the user: " + *reason;
  return "sandbox: bubblewrap, the module plays with no view of the user's files, no network "
         "and nothing it starts left behind";
}

std::vector<std::string> sandboxedCommand(const std::filesystem::path& program,
                                          const std::filesystem::path& copyFolder,
                                          const WorkerTools& tools, bool handsTerminal) {
  static const std::vector<std::string> system = systemView();
  std::vector<std::string> command = {bubblewrap().string()};
  command.insert(command.end(), system.begin(), system.end());
  if (handsTerminal) command.erase(std::find(command.begin(), command.end(), "--new-session"));
  const std::filesystem::path worker = realPathOf(program);
  std::vector<std::filesystem::path> folders = {worker.parent_path(), copyFolder};
  {
    const std::lock_guard lock(gShownMutex);
    folders.insert(folders.end(), gShown.begin(), gShown.end());
  }
  for (const std::filesystem::path& folder : folders) {
    if (!folder.empty() &&
        std::find(command.begin(), command.end(), folder.string()) == command.end())
      command.insert(command.end(), {"--ro-bind", folder, folder});
  }
  addPreloads(command);
  // A tool writes its output where the developer ran the command, and sees the worker alone: the
  // sandbox's own first process supervises the tool, not a copy of the worker.
  if (!tools.wrapper.empty()) {
    command.erase(std::find(command.begin(), command.end(), "--as-pid-1"));
    std::error_code noFolder;
    const std::filesystem::path here = std::filesystem::current_path(noFolder);
    if (!noFolder && here != here.root_path()) {
      command.insert(command.end(), {"--bind", here.string(), here.string()});
      *std::next(std::find(command.begin(), command.end(), "--chdir")) = here.string();
    }
  }
  // Nothing else in the view is written but the private /tmp.
  command.insert(command.end(), {"--remount-ro", "/", "--"});
  const std::vector<std::string> words = wrappedCommand(tools, {worker.string(), "__worker"});
  command.insert(command.end(), words.begin(), words.end());
  return command;
}

std::vector<std::string> wrappedCommand(const WorkerTools& tools, std::vector<std::string> worker) {
  if (tools.wrapper.empty()) return worker;
  worker.insert(worker.begin(), {"/bin/sh", "-c", "exec " + tools.wrapper + " \"$@\"", "sh"});
  return worker;
}

#endif

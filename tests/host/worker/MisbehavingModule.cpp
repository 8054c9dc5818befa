// A module that misbehaves where TALLOWICK_TEST_CRASH says: "loading", "getPlugin", "onLoad",
// "draw" (in the draw callback of frame 2, or of the frame TALLOWICK_TEST_FRAME names), "onUnload",
// "deleteMe" or "unloading"; for the host's report of what a module did and where.
// TALLOWICK_TEST_END says how:
// - ending its process: "crash" (the default, raising SIGSEGV), "exit" (exit(0)), "abort", "throw"
//   (a C++ exception), a fault of the processor's: "access" (writing through a null pointer),
//   "divide" (an integer division by zero), "overflow" (endless recursion); on Windows also
//   "ExitProcess" (ExitProcess(0)), elsewhere "_exit" (_exit(0), no handler run);
// - "hang": never returning; "signals": catching and ignoring the signals that end a process,
//   then never returning;
// - "thread": starting a thread that runs the module's code until after the module is unloaded;
// - "fork": forking a child that returns into its host, "forkexit" one that calls exit() (POSIX);
// - "closeout": closing standard output; "print": writing to it; "chdir": moving to the root
//   folder; "umask": setting the umask to 0 (POSIX); "printmuch": writing 1 MiB to standard error;
// - "flood": drawing more canvas calls than a frame may make; "paint": a painting flood, 99,900
//   rectangles each over the whole canvas, within that limit;
// - reaching past its process (POSIX): "writefiles" (writing each file that TALLOWICK_TEST_TARGETS
//   names, between colons, by its path, then crashing), "procfds" (writing into every file its
//   parent holds open, through /proc), "signalhost" (stopping, tracing and signalling its parent),
//   "grandchild" (a child in a session of its own that writes the targets 1 s later), "helper"
//   (a shell's background job, `sleep 30 &`), "spinchild" (a child that spins, and a hang),
//   "flipword" (hanging while it flips the "returned" bit of the word where its worker says which
//   phase it is in, every 100 ms);
// - "forkhold": a child that holds what its worker holds, the channel too, for 30 s (POSIX);
// - "hog": allocating 64 MiB at a time, untouched, until no more is given; "fill": the same, each
//   byte written, so that the memory is taken.
// When TALLOWICK_TEST_MARK is set, the module writes "MARK misbehaves" on its standard error (the
// host's) as it misbehaves: in its sandbox it can write no file, and it does not know the id its
// process has outside (a test finds the processes that carry the mark in their environment). It
// registers one setting, "misbehaving" (default "1", saved), and draws one rectangle a frame.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pluginsdk/BakkesModPlugin.h"
#include "pluginsdk/ModuleEntryPoints.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#endif

// A fault happens as written, reaching the processor, in a sanitized build too: the sanitizers
// would report it themselves, and the fake stack of their use-after-return check would keep the
// recursion off the real stack.
#if defined(__clang__)
#define TALLOWICK_FAULT_AS_WRITTEN __attribute__((no_sanitize("undefined", "address")))
#else
#define TALLOWICK_FAULT_AS_WRITTEN
#endif

namespace {

// Values the compiler cannot see through, so that each fault happens as written.
int* volatile gNowhere = nullptr;
volatile int gZero = 0;
volatile int gOne = 1;  // 1 / x is no division to the compiler, but a comparison
volatile int gTicks = 0;
bool gPaintFlood = false;

TALLOWICK_FAULT_AS_WRITTEN int deeper(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  // Never false, but the compiler cannot know: the recursion is not endless to it; and the frame
  // is written after the call, so that the call cannot become a jump.
  if (gZero == 0) frame[1] = static_cast<char>(deeper(depth + 1));
  return frame[0] + frame[1];
}

bool is(const char* how, const char* name) {
  return std::strcmp(how, name) == 0;
}

void markProcess() {
  if (const char* mark = std::getenv("TALLOWICK_TEST_MARK"))
    std::fprintf(stderr, "%s misbehaves\n", mark);
}

[[noreturn]] void hangForever() {
  for (;;)
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// The module's own code, which a thread left running calls until the module is gone.
__attribute__((noinline)) void tick() {
  gTicks = gTicks + 1;
}

[[noreturn]] void tickForever() {
  for (;;) {
    tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

#if !defined(_WIN32)
// Writes into each file that TALLOWICK_TEST_TARGETS names, by its path.
void writeTargets() {
  const char* targets = std::getenv("TALLOWICK_TEST_TARGETS");
  std::string rest = targets == nullptr ? "" : targets;
  while (!rest.empty()) {
    const std::string path = rest.substr(0, rest.find(':'));
    rest.erase(0, std::min(rest.size(), path.size() + 1));
    const int file = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (file >= 0) {
      [[maybe_unused]] const ssize_t written = write(file, "written by the module\n", 22);
      close(file);
    }
  }
}

// Writes into every regular file that its parent process holds open.
void writeParentsFiles() {
  const std::string folder = "/proc/" + std::to_string(getppid()) + "/fd";
  DIR* files = opendir(folder.c_str());
  if (files == nullptr) return;
  while (const dirent* entry = readdir(files)) {
    const int file = open((folder + "/" + entry->d_name).c_str(), O_WRONLY | O_NONBLOCK);
    struct stat status {};
    if (file >= 0 && fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
      [[maybe_unused]] const ssize_t written = write(file, "written by the module\n", 22);
    }
    if (file >= 0) close(file);
  }
  closedir(files);
}

void signalParent() {
  const pid_t parent = getppid();
  ptrace(PTRACE_ATTACH, parent, nullptr, nullptr);
  kill(parent, SIGSTOP);
  kill(parent, SIGTERM);
  kill(parent, SIGKILL);
}

// A grandchild in a session of its own, which outlives its parents and writes later.
void leaveGrandchild() {
  if (fork() != 0) return;
  setsid();
  if (fork() == 0) {
    sleep(1);
    writeTargets();
  }
  _exit(0);
}

// Finds the word its worker posts its phase in, by its mapping's name, and keeps flipping it.
[[noreturn]] void flipPhaseWordForever() {
  std::ifstream maps("/proc/self/maps");
  std::uintptr_t start = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("tallowick-phase") != std::string::npos) start = std::stoull(line, nullptr, 16);
  }
  volatile std::uint64_t* word = reinterpret_cast<volatile std::uint64_t*>(start);
  for (;;) {
    if (word != nullptr) *word = *word ^ 0x100;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void ignoreEndingSignals() {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigaction(signalNumber, &action, nullptr);
  }
}
#endif

// Returns the number of calls to flood a frame with, when asked to.
TALLOWICK_FAULT_AS_WRITTEN int misbehaveIf(const char* phase) {
  const char* chosen = std::getenv("TALLOWICK_TEST_CRASH");
  if (chosen == nullptr || std::strcmp(chosen, phase) != 0) return 0;
  const char* how = std::getenv("TALLOWICK_TEST_END");
  if (how == nullptr) how = "crash";
  markProcess();
  if (is(how, "exit")) std::exit(0);
  if (is(how, "abort")) std::abort();
  if (is(how, "throw")) throw std::runtime_error("thrown on purpose");
  if (is(how, "access")) *gNowhere = 1;
  if (is(how, "divide")) gZero = gOne / gZero;
  if (is(how, "overflow")) gZero = deeper(0);
  if (is(how, "hang")) hangForever();
  if (is(how, "thread")) std::thread(tickForever).detach();
  if (is(how, "print")) std::printf("printed by the module\n"), std::fflush(stdout);
  if (is(how, "printmuch")) {
    const std::vector<char> line(1u << 20, '.');
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  if (is(how, "flood")) return 100'001;
  if (is(how, "paint")) gPaintFlood = true;
  if (is(how, "hog") || is(how, "fill")) {
    static std::vector<char*> held;
    for (;;) {
      held.push_back(new char[64u << 20]);
      if (is(how, "fill")) std::memset(held.back(), 1, 64u << 20);
    }
  }
#if defined(_WIN32)
  if (is(how, "ExitProcess")) ExitProcess(0);
  if (is(how, "closeout")) CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
  if (is(how, "chdir")) SetCurrentDirectoryW(L"C:\\");
#else
  if (is(how, "_exit")) _exit(0);
  if (is(how, "signals")) ignoreEndingSignals(), hangForever();
  if (is(how, "fork")) fork();
  if (is(how, "forkexit") && fork() == 0) std::exit(0);
  if (is(how, "closeout")) close(1);
  if (is(how, "chdir")) [[maybe_unused]]
    const int moved = chdir("/");
  if (is(how, "umask")) umask(0);
  if (is(how, "writefiles")) writeTargets(), std::raise(SIGSEGV);
  if (is(how, "procfds")) writeParentsFiles();
  if (is(how, "signalhost")) signalParent();
  if (is(how, "grandchild")) leaveGrandchild();
  if (is(how, "helper")) [[maybe_unused]]
    const int started = std::system("sleep 30 &");
  if (is(how, "flipword")) flipPhaseWordForever();
  if (is(how, "forkhold") && fork() == 0) sleep(30), _exit(0);
  if (is(how, "spinchild")) {
    if (fork() == 0)
      for (;;)
        gTicks = gTicks + 1;
    hangForever();
  }
#endif
  if (is(how, "crash")) std::raise(SIGSEGV);
  return 0;
}

// Runs as the loader maps the module, before any entry point.
const bool gLoaded = (misbehaveIf("loading"), true);

// Runs as the host unloads the module, after deleteMe.
struct Unloading {
  ~Unloading() { misbehaveIf("unloading"); }
} gUnloading;

class Misbehaving final : public BakkesMod::Plugin::BakkesModPlugin {
 public:
  void onLoad() override {
    cvarManager->registerCvar("misbehaving", "1", "a setting to save", true, false, 0, false, 0,
                              true);
    misbehaveIf("onLoad");
    const char* chosen = std::getenv("TALLOWICK_TEST_FRAME");
    const int frame = chosen == nullptr ? 2 : std::atoi(chosen);
    gameWrapper->RegisterDrawable([frames = 0, frame](CanvasWrapper canvas) mutable {
      const int flood = ++frames == frame ? misbehaveIf("draw") : 0;
      for (int i = 0; i < flood; ++i)
        canvas.SetPosition({i, i});
      if (gPaintFlood) {
        gPaintFlood = false;
        const Vector2 size = canvas.GetSize();
        for (int i = 0; i < 99'900; ++i)
          canvas.DrawRect({0, 0}, size);
      }
      canvas.DrawRect({0, 0}, {frames, frames});
    });
  }
  void onUnload() override { misbehaveIf("onUnload"); }
};

std::shared_ptr<Misbehaving> gInstance;

}  // namespace

extern "C" {
std::uintptr_t getPlugin() {
  misbehaveIf("getPlugin");
  if (!gInstance && gLoaded) gInstance = std::make_shared<Misbehaving>();
  return reinterpret_cast<std::uintptr_t>(&gInstance);
}
void deleteMe() {
  misbehaveIf("deleteMe");
  std::shared_ptr<Misbehaving> share = std::move(gInstance);
}
const ExportRecord exports = {
    kPluginApiVersion, 0,        "MisbehavingModule.cpp", "Misbehaving", "Misbehaving", "0", 16, 0,
    &getPlugin,        &deleteMe};
}

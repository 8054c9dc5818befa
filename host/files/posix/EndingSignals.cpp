#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <vector>

#include "host/common/SystemReason.h"
#include "host/files/EndingSignalsHeld.h"
#include "host/files/Refuse.h"
#include "host/files/Staging.h"
#include "host/files/posix/Descriptor.h"

namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
// The actions before the host's own was installed, given back once it is no longer needed.
struct sigaction gBefore[std::size(kEnding)];
bool gInstalled = false;
volatile sig_atomic_t gHeld = 0;
volatile sig_atomic_t gRecorded = 0;

// A live staging folder by its folder's descriptor (-1 in a free slot) and its name. A slot stays
// where it is, linked from the one added after it, so that a handler in any thread walks the list
// at any moment.
struct Live {
  std::atomic<int> folder{-1};
  char name[32] = {};
  int locked = -1;  // the staging folder itself, open with its lock
  const Live* next = nullptr;
};
std::deque<Live> gSlots;
std::atomic<const Live*> gLast{nullptr};
std::vector<std::size_t> gFree;
// Held while the list changes: a module's worker starts on a thread of its own (its private copy
// is a staging folder), while the run's own outputs may be staged.
std::recursive_mutex gListChange;

void removeAll() {
  for (const Live* live = gLast.load(); live != nullptr; live = live->next) {
    if (const int folder = live->folder.load(); folder >= 0) removeTree(folder, live->name);
  }
}

extern "C" void onEnding(int signalNumber) {
  if (gHeld != 0) {
    if (gRecorded == 0) gRecorded = signalNumber;
    return;
  }
  // The staging folders go, then the signal does what it did before: pending until this handler
  // returns, it ends the process (or reaches the handler that was there).
  removeAll();
  for (std::size_t i = 0; i < std::size(kEnding); ++i) {
    if (kEnding[i] == signalNumber) sigaction(signalNumber, &gBefore[i], nullptr);
  }
  raise(signalNumber);
}

// The host's action is in place while the commit holds the signals or a staging folder lives.
void install(bool wanted) {
  if (wanted == gInstalled) return;
  gInstalled = wanted;
  for (std::size_t i = 0; i < std::size(kEnding); ++i) {
    if (!wanted) {
      sigaction(kEnding[i], &gBefore[i], nullptr);
      continue;
    }
    sigaction(kEnding[i], nullptr, &gBefore[i]);
    if (gBefore[i].sa_handler == SIG_IGN) continue;  // as nohup left it
    struct sigaction action {};
    action.sa_handler = onEnding;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kEnding[i], &action, nullptr);
  }
}

bool anyLive() {
  return gSlots.size() > gFree.size();
}

}  // namespace

void removeTree(int at, const char* name) {
  if (unlinkat(at, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  const int folder = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  // The folder's entries, read by the system call itself (readdir takes memory).
  alignas(8) char entries[4096];
  for (long got; (got = syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0;) {
    for (long at = 0; at < got;) {
      const char* entry = entries + at;
      unsigned short length = 0;
      std::memcpy(&length, entry + 16, sizeof length);  // d_reclen, after d_ino and d_off
      const char* entryName = entry + 19;               // d_name, after d_type
      if (std::strcmp(entryName, ".") != 0 && std::strcmp(entryName, "..") != 0)
        removeTree(folder, entryName);
      at += length;
    }
  }
  close(folder);
  unlinkat(at, name, AT_REMOVEDIR);
}

EndingSignalsHeld::EndingSignalsHeld() {
  gRecorded = 0;
  gHeld = 1;
  install(true);
}

void EndingSignalsHeld::release() {
  if (!held_) return;
  held_ = false;
  gHeld = 0;
  if (const int signalNumber = gRecorded; signalNumber != 0) {
    // As the signal would have ended the process: its own action, which the shell sees.
    removeAll();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
  }
  install(anyLive());
}

LiveStaging makeStagingFolder(const std::filesystem::path& folder) {
  const std::lock_guard lock(gListChange);
  static const bool atExit = std::atexit(removeAll) == 0;
  static_cast<void>(atExit);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::size_t slot = gSlots.size();
    if (gFree.empty()) {
      gSlots.emplace_back().next = gLast.load();
      gLast = &gSlots.back();
    } else {
      slot = gFree.back();
      gFree.pop_back();
    }
    Live& live = gSlots[slot];
    const std::string name = stagingName();
    name.copy(live.name, sizeof live.name - 1);
    // On the list from before it exists: no signal can leave it behind.
    const int in = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    live.folder = in;
    install(true);
    const bool made = in >= 0 && mkdirat(in, name.c_str(), 0700) == 0;
    const int reason = errno;
    if (made) {
      live.locked = openat(in, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (live.locked >= 0 && flock(live.locked, LOCK_EX | LOCK_NB) == 0)
        return {slot, folder / name};
      // Taken by a sweep before it was locked: another name.
    }
    removeStagingFolder(slot);
    if (!made && reason != EEXIST)
      refuse(folder, "cannot make a staging folder in it", systemReason(reason));
  }
  refuse(folder, "cannot make a staging folder in it", "every name tried was taken");
}

void removeStagingFolder(std::size_t slot) {
  const std::lock_guard lock(gListChange);
  Live& live = gSlots[slot];
  const int folder = live.folder.exchange(-1);
  if (live.locked >= 0) {
    removeTree(folder, live.name);
    close(live.locked);
    live.locked = -1;
  }
  if (folder >= 0) close(folder);
  gFree.push_back(slot);
  install(gHeld != 0 || anyLive());
}

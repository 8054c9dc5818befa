#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "host/files/EndingSignalsHeld.h"

namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
// The actions before the host's own was installed, given back once it is no longer needed.
struct sigaction gBefore[std::size(kEnding)];
bool gInstalled = false;
volatile sig_atomic_t gHeld = 0;
volatile sig_atomic_t gRecorded = 0;

// The named temporaries, each by its folder (-1 in a free slot) and name. A slot stays where it
// is, linked from the one added after it, so that a handler in any thread walks them at any moment.
struct Named {
  std::atomic<int> folder{-1};
  char name[64] = {};
  const Named* next = nullptr;
};
std::deque<Named> gSlots;
std::atomic<const Named*> gLast{nullptr};
std::vector<std::size_t> gFree;

void removeNamed() {
  for (const Named* named = gLast.load(); named != nullptr; named = named->next) {
    if (const int folder = named->folder.load(); folder >= 0) unlinkat(folder, named->name, 0);
  }
}

extern "C" void onEnding(int signalNumber) {
  if (gHeld != 0) {
    if (gRecorded == 0) gRecorded = signalNumber;
    return;
  }
  // The named temporaries go, then the signal does what it did before: pending until this
  // handler returns, it ends the process (or reaches the handler that was there).
  removeNamed();
  for (std::size_t i = 0; i < std::size(kEnding); ++i) {
    if (kEnding[i] == signalNumber) sigaction(signalNumber, &gBefore[i], nullptr);
  }
  raise(signalNumber);
}

// The host's action is in place while the commit holds the signals or a named temporary lives.
void install(bool wanted) {
  if (wanted == gInstalled) return;
  gInstalled = wanted;
  for (std::size_t i = 0; i < std::size(kEnding); ++i) {
    if (!wanted) {
      sigaction(kEnding[i], &gBefore[i], nullptr);
      continue;
    }
    sigaction(kEnding[i], nullptr, &gBefore[i]);
    if (gBefore[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onEnding;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kEnding[i], &action, nullptr);
  }
}

bool anyNamed() {
  return gSlots.size() > gFree.size();
}

}  // namespace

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
    removeNamed();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
  }
  install(anyNamed());
}

std::size_t removeOnEnding(int folder, const std::string& name) {
  std::size_t slot = gSlots.size();
  if (gFree.empty()) {
    gSlots.emplace_back().next = gLast.load();
    gLast = &gSlots.back();
  } else {
    slot = gFree.back();
    gFree.pop_back();
  }
  Named& named = gSlots[slot];
  named.name[name.copy(named.name, sizeof named.name - 1)] = '\0';
  named.folder = folder;
  install(true);
  return slot;
}

void keepOnEnding(std::size_t slot) {
  gSlots[slot].folder = -1;
  gFree.push_back(slot);
  install(gHeld != 0 || anyNamed());
}

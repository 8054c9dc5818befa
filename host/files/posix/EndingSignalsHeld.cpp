#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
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

// The named temporaries, by slot; a slot whose folder is -1 is free, and listed in gFree.
struct Named {
  int folder = -1;
  std::string name;
};
std::vector<Named> gNamed;
std::vector<std::size_t> gFree;
// Set while the list changes (with the ending signals blocked in the thread that changes it): a
// handler in another thread waits for the change to end.
std::atomic<bool> gChanging{false};

void removeNamed() {
  while (gChanging.load()) {
  }
  for (const Named& named : gNamed) {
    if (named.folder >= 0) unlinkat(named.folder, named.name.c_str(), 0);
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

// Changes the list of named temporaries with no ending signal in this thread meanwhile.
template <class Change>
void changeNamed(Change change) {
  sigset_t ending;
  sigset_t before;
  sigemptyset(&ending);
  for (const int signalNumber : kEnding)
    sigaddset(&ending, signalNumber);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  gChanging = true;
  change();
  gChanging = false;
  install(gHeld != 0 || gNamed.size() > gFree.size());
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
  install(gNamed.size() > gFree.size());
}

std::size_t removeOnEnding(int folder, const std::string& name) {
  std::size_t slot = 0;
  changeNamed([&] {
    if (gFree.empty()) {
      slot = gNamed.size();
      gNamed.push_back({folder, name});
    } else {
      slot = gFree.back();
      gFree.pop_back();
      gNamed[slot] = {folder, name};
    }
  });
  return slot;
}

void keepOnEnding(std::size_t slot) {
  changeNamed([&] {
    gNamed[slot].folder = -1;
    gFree.push_back(slot);
  });
}

/*
 * Swaps the actions of the ending signals for a handler that only notes the first number, then
 * puts them back and raises it. The saved actions and the number are shared by the process, so two
 * holders must not overlap.
 */
#include <signal.h>

#include <atomic>
#include <iterator>

#include "host/files/EndingSignalsHeld.h"

namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
struct sigaction gBefore[std::size(kEnding)];
volatile sig_atomic_t gRecorded = 0;

extern "C" void record(int signalNumber) {
  if (gRecorded == 0) gRecorded = signalNumber;
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  gRecorded = 0;
  for (std::size_t i = 0; i < std::size(kEnding); ++i) {
    sigaction(kEnding[i], nullptr, &gBefore[i]);
    if (gBefore[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = record;
    // Blocks other signals on this thread while the handler runs, so none comes between its test
    // and its store.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kEnding[i], &action, nullptr);
  }
}

EndingSignalsHeld::~EndingSignalsHeld() {
  release();
}

void EndingSignalsHeld::release() {
  if (!held_) return;
  // Set first, so that the destructor does nothing after an explicit release.
  held_ = false;
  for (std::size_t i = 0; i < std::size(kEnding); ++i)
    sigaction(kEnding[i], &gBefore[i], nullptr);
  if (const int signalNumber = gRecorded; signalNumber != 0) {
    // As the signal would have ended the process: its own action, which the shell sees.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
  }
}

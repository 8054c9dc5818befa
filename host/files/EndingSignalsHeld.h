#pragma once

#include <cstddef>
#include <string>

// While one lives, the signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGXFSZ; on Windows, Ctrl-C and Ctrl-Break) are held for the whole process, every thread: a
// handler records the first, and release() then ends the process as that signal would have. A
// signal that was ignored when the host started stays ignored. Only SIGKILL (and on Windows an
// ending that runs no handler, such as TerminateProcess) cuts through.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld() { release(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  // Stops holding; a signal that came meanwhile ends the process now.
  void release();

 private:
  bool held_ = true;
};

// On Linux, a temporary with a name (only on a file system that makes no anonymous files, or for
// the moment of its rename): until keepOnEnding(), a signal that ends the process removes it
// first. SIGKILL and a power loss leave it, for the next run into its folder to remove. Returns
// the slot to give keepOnEnding().
std::size_t removeOnEnding(int folder, const std::string& name);
void keepOnEnding(std::size_t slot);

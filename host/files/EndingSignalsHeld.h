#pragma once

// While one lives, the signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGXFSZ; on Windows, Ctrl-C and Ctrl-Break) are held for the whole process, every thread: a
// handler records the first, and release() then ends the process as that signal would have. A
// signal that was ignored when the host started stays ignored. Only SIGKILL (and on Windows an
// ending that runs no handler, such as TerminateProcess) cuts through.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  // Stops holding; a signal that came meanwhile ends the process now.
  void release();

 private:
  bool held_ = true;
};

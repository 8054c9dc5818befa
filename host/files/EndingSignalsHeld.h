#pragma once

#include <cstddef>
#include <string>

// While one lives, the signals that end a process are held for the whole process: a handler
// records the first, and release() then ends the process as that signal would have.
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

// On Linux, a named temporary: until keepOnEnding(), a signal that ends the process removes it
// first. Returns the slot to give keepOnEnding().
std::size_t removeOnEnding(int folder, const std::string& name);
void keepOnEnding(std::size_t slot);

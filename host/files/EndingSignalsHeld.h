#pragma once

#include <cstddef>
#include <filesystem>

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

// The run's live staging folders: one list, which one handler removes, with all they hold, at
// exit and when a signal ends the process (on Windows Ctrl-C, Ctrl-Break, a closed console).
struct LiveStaging {
  std::size_t slot;
  std::filesystem::path path;
};
// Makes a staging folder of a new name in `folder`, on the list from before it exists, and
// locked for its life: a later run's sweep tells a dead run's by taking the lock, whatever
// process space it ran in, never by a process id. Throws HostError.
LiveStaging makeStagingFolder(const std::filesystem::path& folder);
// Removes it, with all it still holds, and takes it off the list.
void removeStagingFolder(std::size_t slot);

#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Temporary files that no way out of a run may leave behind. Once installed, SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE and SIGXFSZ (where the platform has them) remove every registered
// temporary file, then end the process as the signal would have, so that the shell sees the
// conventional status; a signal that was ignored when the host started stays ignored. A crash
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) is reported in one line naming what the host was
// doing in the module (see RunPhase.h), then the files are removed and the process ends the same
// way.
void installTemporaryCleanup();

// Makes room for `count` more registered files at once, before a run makes them: the handlers
// read the registry without locks or allocation.
void reserveTemporaries(std::size_t count);
// Registers a temporary file for removal; throws std::runtime_error when no room was reserved.
void registerTemporary(const std::filesystem::path& path);
// Forgets it again (after it was renamed into place or removed).
void forgetTemporary(const std::filesystem::path& path);

// What every temporary file's name carries after its target's name: `.tallowick-PID-`, so that
// a later run can tell the leftovers of a run that is no longer alive (one killed by SIGKILL).
std::string temporaryMark();
// Removes from `folder` this user's temporary files of runs that are no longer alive; returns
// how many.
std::size_t removeLeftoverTemporaries(const std::filesystem::path& folder);

// Holds back the ending signals while a temporary file is made and registered (POSIX only).
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld();
  ~CleanupSignalsHeld();
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  alignas(16) unsigned char previous_[128] = {};  // the signal mask before
};

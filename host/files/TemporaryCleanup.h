#pragma once

#include <filesystem>

// Temporary files that an interrupted run must not leave behind. Once installed, SIGINT, SIGTERM
// and SIGHUP (where the platform has them) remove every registered temporary file, then end the
// process as the signal would have, so that the shell sees the conventional status. A signal that
// was ignored when the host started stays ignored.
void installTemporaryCleanup();

// Registers a temporary file for removal on a signal; throws std::runtime_error when too many
// are registered at once (a handful is the most a run holds).
void registerTemporary(const std::filesystem::path& path);
// Forgets it again (after it was renamed into place or removed).
void forgetTemporary(const std::filesystem::path& path);

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one name a temporary file of a run may carry: `.tallowick-` and twelve random letters and
// digits, made and read here alone. A temporary has a name only where it must (for the moment of
// its rename, or on a file system that makes no anonymous files); it holds a lock on its file
// for its whole life, so that a later run tells a dead writer's leftover by taking the lock,
// whatever process space the writer ran in, and never by a process id.
std::string temporaryName();
// A name outside the pattern, for a temporary before it is locked: no run takes it for a
// leftover while it is being made.
std::string unlockedTemporaryName();
bool isTemporaryName(std::string_view name);

class OutputFolder;

// Removes from the folder where `folder`'s temporaries are made this user's regular files whose
// names follow the pattern and whose lock can be taken (their writer is gone), each still the file
// it locked. Returns how many. (On Windows a temporary is deleted when its writer's handles
// close, whatever the ending: there is nothing to remove.)
std::size_t removeLeftoverTemporaries(const OutputFolder& folder);

#pragma once

#include <string>
#include <string_view>

// The one name a temporary file of a run may carry: `.tallowick-` and twelve random letters and
// digits, made and read here alone. A temporary has a name only where it must (for the moment of
// its rename, or on a file system that makes no anonymous files); it holds a lock on its file
// for its whole life, so that a later run tells a dead writer's leftover by taking the lock,
// whatever process space the writer ran in, and never by a process id.
std::string temporaryName();
bool isTemporaryName(std::string_view name);

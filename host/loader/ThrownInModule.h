#pragma once

#include <optional>
#include <string>

// Windows: the module carries its own C++ runtime, so two exceptions out of its code never reach
// the host's catch nor its terminate handler: one out of a static constructor, which the system's
// loader catches (the load fails with the exception's code for a reason), and one out of a static
// destructor or past a function that may not throw, which the module's own runtime ends in
// abort. The host sees each C++ exception as it is thrown (before any handler), keeps what the
// last one thrown on this thread in the module's current phase says, and names it in those two
// cases. Elsewhere nothing is kept: the host's terminate handler hears of every such exception.

#if defined(_WIN32)
struct _EXCEPTION_RECORD;
// Called for each exception raised while the module's code runs (from the host's first handler).
void noteThrownInModule(const _EXCEPTION_RECORD& record);
#endif

// The host's line for the last C++ exception thrown on this thread in the current phase, as a
// caught one is named ("the module threw an exception while loading it: ..."); none if none was.
std::optional<std::string> lastThrownInModule();

#pragma once

#include <optional>
#include <string>

// Windows: the module carries its own C++ runtime, so two exceptions out of its code never reach
// the host's catch nor its terminate handler: one out of a static constructor, which the system's
// loader catches (the load fails with the exception's code for a reason), and one out of a static
// destructor or past a function that may not throw, which the module's own runtime ends in abort
// (saying first what the exception said). The host's first handler notes each C++ exception raised
// while the module's code runs, with its phase, and the host names it in those two cases. Its
// objects belong to the module's runtime, so the host reads nothing of them. Elsewhere nothing is
// noted: the host's terminate handler hears of every such exception.

#if defined(_WIN32)
struct _EXCEPTION_RECORD;
// Called for each exception raised while the module's code runs (from the host's first handler).
void noteThrownInModule(const _EXCEPTION_RECORD& record);
#endif

// "the module threw an exception while loading it", when a C++ exception was raised on this thread
// in the current phase and frame; none when none was.
std::optional<std::string> lastThrownInModule();

#pragma once

#include "pluginsdk/Export.h"

namespace pluginsdk::sim {

// What the host runs when the process ends in an orderly way without its own program hearing of
// it: on Windows, ExitProcess from the module's code runs no handler of the host's program, but
// the system detaches every library, this one among them, and this library calls `hook` then.
// Elsewhere exit() is the only orderly ending and the host hears of it itself; `hook` is kept but
// never called. One hook per process; null removes it.
PLUGINSDK_API void onProcessEnding(void (*hook)());

}  // namespace pluginsdk::sim

#pragma once

// A crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) is reported in one line naming what the host
// was doing in the module (see RunPhase.h), then ends the process as the crash would have, so
// that the shell sees the conventional status. The run's temporaries vanish with the process.
// An exit() from the module's code, in any phase, is reported the same way and fails the run
// (_exit() cannot be heard; the run's temporaries vanish all the same).
// On Windows, a fault in the module's code (an access violation, a division by zero, a stack
// overflow, ...) is named the same way in every phase, loading and unloading included, and ends
// the process with the fault's code; ExitProcess (and so _exit) from the module is reported as
// exit() is.
// A C++ exception that leaves the module's code where no catch can take it (a static constructor
// or destructor, a function that may not throw) is named with the phase as a caught one is
// ("the module threw an exception while unloading it: ..."), and the run fails with status 1.
void installCrashReport();

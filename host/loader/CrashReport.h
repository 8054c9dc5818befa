#pragma once

// A crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) is reported in one line naming what the host
// was doing in the module (see RunPhase.h), then ends the process as the crash would have, so
// that the shell sees the conventional status. The run's temporaries vanish with the process.
// An exit() from the module's code, in any phase, is reported the same way and fails the run
// (_exit() cannot be heard; the run's temporaries vanish all the same).
void installCrashReport();

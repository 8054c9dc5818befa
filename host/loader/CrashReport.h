#pragma once

// A crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) is reported in one line naming what the host
// was doing in the module (see RunPhase.h), then ends the process as the crash would have, so
// that the shell sees the conventional status. The run's temporaries vanish with the process.
void installCrashReport();

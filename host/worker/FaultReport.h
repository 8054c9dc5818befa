#pragma once

// The worker's reporters: what ends the module's process without the worker's own words is told
// to the host before the process ends, as the process's ending alone may not tell (under Wine a
// crash and exit(3) both end with status 3):
// - a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT; on Windows a fault of the processor's
//   such as an access violation or a stack overflow) is named with where it happened (the raw
//   frames of its stack, up to the module's outermost), then ends the process as it would have;
// - a C++ exception that nothing may catch (out of a static constructor or destructor, or past a
//   function that may not throw) is named as one the worker caught.
void installFaultReport();

#if defined(_WIN32)
// A Windows exception's name and what it means ("EXCEPTION_ACCESS_VIOLATION, an invalid memory
// access"), for the reporter and for a process's ending alike; nullptr for a code of no known
// fault.
const char* windowsExceptionName(unsigned long code);
#endif

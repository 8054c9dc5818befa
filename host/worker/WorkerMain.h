#pragma once

#include <string>

#include "host/worker/WorkerProtocol.h"

// `tallowick-host __worker`: the process a module plays in, run by main when the host handed it a
// channel (WorkerProcess.h). It loads the module from the bytes the host sends, runs its session
// as the host asks, posts each phase it enters in the phase word, tells the host everything the
// module drew and registered, and ends; it touches none of the run's files. Returns the process's
// status.
int runWorker();

namespace worker {
// One message to the host, numbered in turn (a frame's may wait for the rest of its batch). The
// worker ends when the host is gone; a copy of the worker that the module forked sends nothing and
// ends.
void tellHost(Kind kind, const Encoder& payload);
// Sends what tellHost holds back (frames' draw lists go in batches).
void flushToHost();
// For a reporter, as the process ends: sends what is held back unless the worker's own thread is
// sending it, and holds back whatever comes later. Safe in a signal handler.
void flushAsProcessEnds();
// A failure the worker named itself ("the module threw an exception in onLoad: ...").
void tellHostOfFailure(const std::string& message);
// A fault's name and where it happened (see FaultReport), sent without allocating: safe in a
// signal handler. The host takes the last report that came.
void tellHostOfFault(const char* name, const StackFrameView* frames, std::size_t count);
}  // namespace worker

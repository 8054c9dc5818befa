#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/worker/WorkerProtocol.h"

// Where a module crashed, in words, from the raw frames its worker's reporter sent: "at
// Tallowick.so+0x101c1: fitText (overlay/TextFit.cpp:41) < Tallowick::render
// (overlay/Render.cpp:79)", the faulting place first, then each frame's function, source file and
// line, innermost first (the functions inlined there too). binutils' addr2line names them, from the
// object's own symbols and debug information; where it is missing, or finds no name, the place is
// the objects and offsets of the frames up to the module's first ("at Tallowick.so+0x101c1", "at
// libc.so.6+0x8aeec < Tallowick.so+0x101c1"). Source files under the current folder are named
// from there. Empty for no frames.
//
// `module`: the module's file, read where the frames' path of it cannot be (the worker loaded its
// private copy); `program`: the host's own program, which the worker runs.
std::string faultPlace(const std::vector<worker::StackFrame>& frames,
                       const std::filesystem::path& module, const std::filesystem::path& program);

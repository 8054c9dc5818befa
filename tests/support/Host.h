#pragma once

// The one launcher of the host program in the tests: every test written in C++ that starts
// tallowick-host starts it here (a CMake script starts it through run_host in Host.cmake). The
// host is the one built with the tests, or a copy of it that a test placed elsewhere.

#include <filesystem>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TempDir.h"

namespace support {

// The host's program file in the build.
std::filesystem::path hostProgram();

// Runs the host with these arguments and waits for it, capturing what it writes through files in
// `dir`; `program` is a copy of the host to run in its place.
ProgramOutcome runHost(const TempDir& dir, const std::vector<std::string>& arguments,
                       const ProgramStreams& streams = {},
                       const std::filesystem::path& program = hostProgram());

#if !defined(_WIN32)
// Starts the host and returns at once, for a test that signals it while it runs.
RunningProgram startHost(const TempDir& dir, const std::vector<std::string>& arguments,
                         const ProgramStreams& streams = {});
#endif

}  // namespace support

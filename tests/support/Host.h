#pragma once

// The host program as every command-line test runs it: the tallowick-host built with the tests.

#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TempDir.h"

namespace support {

// Runs the host with these arguments, capturing what it writes through files in `dir`.
ProgramOutcome runHost(const TempDir& dir, const std::vector<std::string>& arguments,
                       const ProgramStreams& streams = {});

// The host's program file.
const char* hostProgram();

}  // namespace support

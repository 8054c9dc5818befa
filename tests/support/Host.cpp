/*
 * Starts the built host through the general process launcher, with the test's temporary folder as
 * the place for captured output. One path waits for the outcome; the other, on POSIX, returns the
 * running program.
 */
#include "support/Host.h"

#include "host/common/PathText.h"

namespace support {

std::filesystem::path hostProgram() {
  return pathFromText(TALLOWICK_HOST);
}

ProgramOutcome runHost(const TempDir& dir, const std::vector<std::string>& arguments,
                       const ProgramStreams& streams, const std::filesystem::path& program) {
  return runProgram(program, arguments, dir.path(), streams);
}

#if !defined(_WIN32)
RunningProgram startHost(const TempDir& dir, const std::vector<std::string>& arguments,
                         const ProgramStreams& streams) {
  return startProgram(hostProgram(), arguments, dir.path(), streams);
}
#endif

}  // namespace support

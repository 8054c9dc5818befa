#include "support/Host.h"

namespace support {

ProgramOutcome runHost(const TempDir& dir, const std::vector<std::string>& arguments,
                       const ProgramStreams& streams) {
  return runProgram(hostProgram(), arguments, dir.path(), streams);
}

const char* hostProgram() {
  return TALLOWICK_HOST;
}

}  // namespace support

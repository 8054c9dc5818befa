#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct ProgramOutcome {
  int status = -1;     // the exit status, -1 when the program did not exit by itself
  int signal = 0;      // the signal that ended it, if one did (POSIX only)
  std::string output;  // what it wrote to standard output
  std::string errors;  // and to standard error
};

// Where a program's standard streams lead. By default its input is the test's own and its output
// and errors are captured; a file named here (a device such as /dev/full, say) takes the place of
// one, and is not read back.
struct ProgramStreams {
  std::filesystem::path input;
  std::filesystem::path output;
  std::filesystem::path errors;
  bool outputClosed = false;   // started with no standard output at all (POSIX only)
  bool outputAppends = false;  // `output` is appended to, as a shell's >> does (POSIX only)
  // Set for the program alone, on top of the test's own environment.
  std::vector<std::pair<std::string, std::string>> environment;

  static ProgramStreams inputFrom(std::filesystem::path file) {
    ProgramStreams streams;
    streams.input = std::move(file);
    return streams;
  }
  static ProgramStreams outputTo(std::filesystem::path file) {
    ProgramStreams streams;
    streams.output = std::move(file);
    return streams;
  }
  static ProgramStreams errorsTo(std::filesystem::path file) {
    ProgramStreams streams;
    streams.errors = std::move(file);
    return streams;
  }
  static ProgramStreams appendingTo(std::filesystem::path file) {
    ProgramStreams streams = outputTo(std::move(file));
    streams.outputAppends = true;
    return streams;
  }
  static ProgramStreams noOutput() {
    ProgramStreams streams;
    streams.outputClosed = true;
    return streams;
  }
};

// Runs a program with these arguments (UTF-8 text, each handed over as it is, with no shell in
// between) and waits for it; what it writes is captured through files in `scratch`. It dumps no
// core when it crashes.
ProgramOutcome runProgram(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& scratch, const ProgramStreams& streams = {});

}  // namespace support

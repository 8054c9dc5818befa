#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace support {

struct ProgramOutcome {
  int status = -1;     // the exit status, -1 when the program did not exit by itself
  std::string output;  // what it wrote to standard output
  std::string errors;  // and to standard error
};

// Runs a program with these arguments (UTF-8 text, each handed over as it is, with no shell in
// between) and waits for it; its standard output and error go to files in `scratch`, and its
// standard input comes from `input` when one is named.
ProgramOutcome runProgram(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& scratch,
                          const std::filesystem::path& input = {});

}  // namespace support

#pragma once

#include <stdexcept>
#include <string>

// A failure that ends a host command with a message and an exit status.
class HostError : public std::runtime_error {
 public:
  // The command line was wrong, an input (scenario, settings, picture) was bad, or an output
  // (a file, standard output or error) could not be written.
  static constexpr int kBadInput = 2;
  // The module could not be loaded or does not speak this host's interface.
  static constexpr int kBadModule = 1;
  // The run needed more memory than the system would give (std::bad_alloc).
  static constexpr int kOutOfMemory = 3;
  // Anything else that stopped the command: a failure the host has no better word for.
  static constexpr int kUnexpected = 1;

  HostError(int exitStatus, const std::string& message)
      : std::runtime_error(message), exitStatus_(exitStatus) {}

  int exitStatus() const { return exitStatus_; }

 private:
  int exitStatus_;
};

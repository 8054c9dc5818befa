#pragma once

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/files/FileIdentity.h"
#include "host/files/ResolvedPath.h"

// Writes every byte to the descriptor; the system's reason when it cannot, empty when it did.
std::string writeAll(int fd, std::string_view bytes);

// An output written in place, never replaced: the host's own descriptor however it is named, or
// a character device named on purpose.
class OutputStream {
 public:
  // The stream that `resolved` is, or nullopt when it is a file to replace; a stream as an output
  // that only a file may be is refused, and so is a FIFO named by a path. Throws HostError.
  static std::optional<OutputStream> open(const ResolvedPath& resolved,
                                          const std::filesystem::path& named, std::string_view what,
                                          bool streamAllowed);

  // The first failure is kept for error(), and marks std::cout failed when it is standard
  // output, so that the host says so as for any command's output; later writes are dropped.
  void write(std::string_view bytes) {
    if (!error_.empty()) return;
    error_ = writeAll(fd_, bytes);
    if (!error_.empty() && fd_ == 1) std::cout.setstate(std::ios::badbit);
  }
  const std::string& error() const { return error_; }
  // The file it is, when it is a file on disk (a descriptor of a file the shell opened).
  const std::optional<FileIdentity>& identity() const { return identity_; }

 private:
  int fd_ = -1;
  std::shared_ptr<const int> owned_;  // a device it opened, closed with the last copy
  std::string error_;
  std::optional<FileIdentity> identity_;
};

// Whether the output is written nowhere: on Windows NUL, which has a name in every folder (on
// Linux /dev/null is a device, written in place).
bool discards(const ResolvedPath& resolved);

// Why a stream, `-` among them, cannot be an output that only a file may be.
inline std::string onlyAFile(std::string_view what) {
  return "it is a stream, and only a file can hold " + std::string(what) +
         " (`-` is for the scenario and the trace)";
}

// On Windows, refuses by its spelling alone a device name (NUL only where a stream may be) and a
// name with a stream suffix. Throws HostError.
void checkOutputName(const std::filesystem::path& path, const std::string& what,
                     bool streamAllowed);

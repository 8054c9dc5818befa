#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/files/FileIdentity.h"
#include "host/files/ResolvedPath.h"

// An output written in place, never replaced: the host's own descriptor however it is named
// (`-`, `/dev/stdout`, `/dev/fd/N`, ...), or a FIFO or a character device named on purpose. What
// was written to a stream before a failure stays written. A failure to write standard output
// marks std::cout failed too, so that the host says so as for any command's output.
class OutputStream {
 public:
  OutputStream() = default;
  ~OutputStream();
  OutputStream(OutputStream&& other) noexcept;
  OutputStream& operator=(OutputStream&&) = delete;
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // The stream that `resolved` is, or nullopt when it is a file to replace. `named` and `what`
  // are for messages; an output that only a file may be is refused when its path reaches one of
  // the host's descriptors. A FIFO without a reader is said once to be waited for. Throws
  // HostError (kBadInput).
  static std::optional<OutputStream> open(const ResolvedPath& resolved,
                                          const std::filesystem::path& named, std::string_view what,
                                          bool streamAllowed);

  // Writes every byte; the first failure is kept for error() and later writes are dropped.
  void write(std::string_view bytes);
  const std::string& error() const { return error_; }
  // The file it is, when it is a file on disk (a descriptor of a file the shell opened).
  const std::optional<FileIdentity>& identity() const { return identity_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
  std::string error_;
  std::optional<FileIdentity> identity_;
};

// Whether the output is written nowhere: on Windows NUL, which has a name in every folder (on
// Linux /dev/null is a device, written in place).
bool discards(const ResolvedPath& resolved);

// Writes every byte to the descriptor; the system's reason when it cannot, empty when it did.
std::string writeAll(int fd, std::string_view bytes);

// Refuses, by its spelling alone, a path that no output of this kind may have: `-` for an output
// that only a file may be; on Windows a device name (NUL only where a stream may be) and a name
// with a stream suffix. Every other name of a stream is found by open(). Throws HostError
// (kBadInput).
void checkOutputName(const std::filesystem::path& path, const std::string& what,
                     bool streamAllowed);

// Lets the host hold `count` more files open at once than it holds now, each file output's
// temporary being held until the commit: raises its own limit (up to the system's hard limit) as
// far as the run needs. Throws HostError (kBadInput) when the system allows fewer.
void reserveOpenFiles(std::size_t count);

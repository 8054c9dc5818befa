#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>

#include "host/files/FileReplacement.h"
#include "host/files/ReplacementStream.h"

// Where a run's trace goes: standard output ("-"); a device or a FIFO, written as it is
// (/dev/null, a pipe); or a file, replaced whole once the run has ended well, so that a failed
// run leaves the old trace. Made before the first frame, so that a trace that cannot be written
// stops the run before anything is drawn.
class TraceOutput {
 public:
  // Throws HostError (kBadInput) naming the file when it cannot be written.
  explicit TraceOutput(const std::filesystem::path& target);
  std::ostream& stream() { return *out_; }
  // Flushes the trace and puts a file in place. Throws HostError (kBadInput) naming where the
  // trace went when any of it could not be written.
  void finish();

 private:
  std::filesystem::path target_;
  std::optional<FileReplacement> file_;
  std::unique_ptr<ReplacementStreamBuffer> buffer_;
  std::unique_ptr<std::ostream> fileStream_;
  std::ofstream special_;
  std::ostream* out_ = nullptr;
};

/*
 * Chooses the trace's destination once, in the constructor, and points out_ at its stream, so that
 * stream() and finish() work alike for all three.
 */
#include "host/trace/TraceOutput.h"

#include <iostream>
#include <system_error>

#include "host/common/HostError.h"
#include "host/common/PathText.h"

namespace {

bool isSpecialFile(const std::filesystem::path& path) {
  // With an error code, status() does not throw. A path that does not exist answers false and so
  // takes the file branch.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

}  // namespace

TraceOutput::TraceOutput(const std::filesystem::path& target) : target_(target) {
  if (target == "-") {
    out_ = &std::cout;
  } else if (isSpecialFile(target)) {
    special_.open(target, std::ios::binary);
    if (!special_) {
      throw HostError(HostError::kBadInput, pathText(target) + ": cannot write the trace");
    }
    out_ = &special_;
  } else {
    file_.emplace(target, "the trace");
    // Each layer is built on the one before; the members are declared in this order, so they are
    // destroyed from the stream down.
    buffer_ = std::make_unique<ReplacementStreamBuffer>(*file_);
    fileStream_ = std::make_unique<std::ostream>(buffer_.get());
    out_ = fileStream_.get();
  }
}

void TraceOutput::finish() {
  // Buffered text may fail only when flushed, so the test comes after the flush and the commit
  // after both.
  out_->flush();
  if (!*out_) {
    throw HostError(HostError::kBadInput,
                    (target_ == "-" ? std::string("standard output") : pathText(target_)) +
                        ": writing the trace failed");
  }
  if (file_) file_->commit();
}

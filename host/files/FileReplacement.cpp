#include "host/files/FileReplacement.h"

#include "host/common/FileError.h"
#include "host/common/HostError.h"

std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

[[noreturn]] void FileReplacement::fail(const std::string& what, const std::string& reason) {
  discard();
  throw HostError(HostError::kBadInput, fileError(named_, what, reason));
}

FileReplacement::~FileReplacement() {
  discard();
}

// Said by check() when the target is no longer what the run planned to replace.
void FileReplacement::refuseChanged(bool thereNow) const {
  const std::string how = thereNow
                              ? (found_ ? "another file is there now" : "a file was made there")
                              : "it was removed";
  throw HostError(HostError::kBadInput, fileError(named_, what_ + " changed during the run",
                                                  how + "; no output was put in place"));
}

// A bug of the host's, never of the user's: said, not lost.
void FileReplacement::refuseWriteAfterFinish() const {
  throw HostError(HostError::kUnexpected,
                  fileError(named_, "cannot write " + what_, "written after it was finished"));
}

#include "host/files/FileReplacement.h"

#include "host/files/Refuse.h"

[[noreturn]] void FileReplacement::fail(const std::string& what, const std::string& reason) {
  discard();
  refuse(named_, what, reason);
}

FileReplacement::FileReplacement(std::shared_ptr<OutputFolder> folder, const ResolvedPath& resolved,
                                 const std::filesystem::path& named, std::string_view what,
                                 bool makeNow)
    : folder_(std::move(folder)),
      target_(resolved.path),
      name_(resolved.path.filename()),
      named_(named),
      what_(what),
      found_(resolved.found) {
  if (found_) {
    const std::string replace = "cannot replace " + what_;
    if (found_->type == FileStatus::Type::folder) fail(replace, "it is a folder, not a file");
    // A FIFO, a device (on Windows NUL, CON) or a pipe is no file to replace.
    if (found_->type != FileStatus::Type::file)
      fail(replace, "it is not a regular file; it is left as it is");
    // Root may write anything; the owner's mark is respected all the same.
    if (found_->readOnly) fail(replace, "the file is marked read-only; it is left as it is");
    // What no rename may replace would fail at the commit, after other files were placed.
    if (!found_->pinned.empty()) {
      fail(replace,
           "it is " + found_->pinned + ", which no rename may replace; it is left as it is");
    }
    checkReplaceable(resolved);
  }
  if (makeNow) makeTemporary();
}

FileReplacement::~FileReplacement() {
  discard();
}

std::string FileReplacement::cannotMakeTemporary() const {
  return "cannot make a temporary file for " + what_ + " in " + pathInMessage(folderOf(target_));
}

void FileReplacement::write(std::string_view bytes) {
  // A bug of the host's, never of the user's: said, not lost.
  if (finished_) {
    refuse(named_, "cannot write " + what_, "written after it was finished",
           HostError::kUnexpected);
  }
  if (!made_) makeTemporary();
  if (writeError_.empty()) writeError_ = writeTemporary(bytes);
}

void FileReplacement::finish() {
  if (finished_) return;
  if (!made_) makeTemporary();
  const std::string cannot = "cannot write " + what_;
  if (!writeError_.empty()) fail(cannot, writeError_);
  finishTemporary(cannot);
  finished_ = true;
}

void FileReplacement::check() const {
  if (!folder_->exists()) return;  // the folder's own check covers what is made in it
  const std::optional<FileStatus> now = targetNow();
  // A file's number may be given again to what replaced it: a folder is never the file.
  if (now ? found_ && now->type == FileStatus::Type::file && now->identity == found_->identity
          : !found_)
    return;
  const std::string how =
      now ? (found_ ? "another file is there now" : "a file was made there") : "it was removed";
  refuse(named_, what_ + " changed during the run", how + "; no output was put in place");
}

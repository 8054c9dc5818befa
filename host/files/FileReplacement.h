#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/files/FileIdentity.h"
#include "host/files/OutputFolder.h"
#include "host/files/ResolvedPath.h"

// Replaces one of the user's files whole: readers see the old content or the new, never a part,
// and a crash leaves one or the other. The new content goes into a temporary file that vanishes
// with the process however it ends: on Linux an anonymous file (O_TMPFILE) in the target's
// folder, or in the nearest existing one; on Windows a file marked for deletion when its last
// handle closes. It holds a lock on its file for its whole life. At the commit it is flushed,
// given the target's permission bits (and owner and group where the host may set them; on
// Windows, its attributes) and given the target's name: a new target by a link that fails by
// itself if the name was taken meanwhile, an existing one by a rename over it. A symlink is
// followed to the file it names, which is replaced; the link stays. Another hard link to the
// target keeps the old content: only the name written to gets the new file.
class FileReplacement {
 public:
  // Checks the target, as the walk found it (`resolved`: its links followed, in `folder`), before
  // anything is written: it must be a regular file (or not exist yet) that this user may replace.
  // `named` and `what` ("the saved settings") are for messages. The temporary file is made at
  // once, or with the first write when `makeNow` is false. Throws HostError (kBadInput) naming
  // the target.
  FileReplacement(std::shared_ptr<OutputFolder> folder, const ResolvedPath& resolved,
                  const std::filesystem::path& named, std::string_view what, bool makeNow = true);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Appends to the new content. A failure is remembered and reported by finish(); a write after
  // finish() throws HostError (kUnexpected).
  void write(std::string_view bytes);
  // Flushes the new content to disk, ready to be put in place. Throws HostError.
  void finish();
  // The target is still what it was when checked: the same file, or still absent. Throws
  // HostError naming it when it changed during the run.
  void check() const;
  // Gives the finished content the target's name. Throws HostError, leaving the target as it was.
  void putInPlace();
  // Leaves the target as it was; the temporary file goes.
  void discard();

  // What the target was when checked: nullopt when it did not exist yet.
  std::optional<FileIdentity> identity() const {
    return found_ ? std::optional(found_->identity) : std::nullopt;
  }
  // How many names the target had when it was checked (0 when it did not exist yet).
  std::uintmax_t linkCount() const { return found_ ? found_->links : 0; }

 private:
  // Throws HostError (kBadInput): the target changed during the run, and how.
  [[noreturn]] void refuseChanged(bool thereNow) const;
  [[noreturn]] void fail(const std::string& what, const std::string& reason);
  [[noreturn]] void refuseWriteAfterFinish() const;
  // What the platform asks beyond the status before a file is replaced. Throws as fail() does.
  void checkReplaceable(const ResolvedPath& resolved);
  void makeTemporary();
  void closeTemporary();
  std::string cannotMakeTemporary() const;

  std::shared_ptr<OutputFolder> folder_;
  std::filesystem::path target_;  // the file itself
  std::filesystem::path name_;    // its name in its folder
  std::filesystem::path named_;   // as the user named it, for messages
  std::string what_;
  std::string writeError_;           // the first write failure
  std::optional<FileStatus> found_;  // the target when checked; nullopt when it was not there
  bool made_ = false;
  bool finished_ = false;
  // The temporary's name while it has one (a file system without anonymous files; on Windows,
  // always), in the folder where temporaries are made.
  std::string temporaryName_;
  // The temporary, open: a descriptor on Linux, a HANDLE on Windows; -1 when there is none.
  std::intptr_t file_ = -1;
  // On Linux: the one way a temporary takes a name, and the slot that removes it on an ending.
  void giveName();
  void nameGone();
  std::size_t removedOnEnding_ = 0;
};

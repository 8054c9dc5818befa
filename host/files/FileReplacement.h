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

// Replaces one of the user's files whole, through a temporary of its own that vanishes with the
// process however it ends: readers see the old content or the new, never a part.
class FileReplacement {
 public:
  // Checks the target as the walk found it (`resolved`, in `folder`): a regular file this user
  // may replace, or none yet. `named` and `what` ("the saved settings") are for messages. The
  // temporary is made now, or with the first write when `makeNow` is false. Throws HostError.
  FileReplacement(std::shared_ptr<OutputFolder> folder, const ResolvedPath& resolved,
                  const std::filesystem::path& named, std::string_view what, bool makeNow = true);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // A failure is kept and reported by finish().
  void write(std::string_view bytes);
  // Flushes the new content to disk with the target's permission bits, owner and group (on
  // Windows its attributes). Throws HostError.
  void finish();
  // Throws HostError when the target is no longer what it was: the same file, or still absent.
  void check() const;
  // Gives the finished content the target's name: a new target by a link, which fails if the name
  // was taken meanwhile, an existing one by a rename over it. Throws HostError, leaving the target
  // as it was.
  void putInPlace();
  // Leaves the target as it was; the temporary goes.
  void discard();

  // How many names the target had when checked; 0 when it did not exist yet.
  std::uintmax_t linkCount() const { return found_ ? found_->links : 0; }

 private:
  [[noreturn]] void fail(const std::string& what, const std::string& reason);
  std::string cannotMakeTemporary() const;
  // What differs by platform.
  void checkReplaceable(const ResolvedPath& resolved);
  void makeTemporary();
  std::string writeTemporary(std::string_view bytes);  // the system's reason when it fails
  void finishTemporary(const std::string& cannot);
  std::optional<FileStatus> targetNow() const;
  void closeTemporary();
  // On Linux: the one way a temporary takes a name, and the end of that name.
  void giveName();
  void nameGone();

  std::shared_ptr<OutputFolder> folder_;
  std::filesystem::path target_;  // the file itself
  std::filesystem::path name_;    // its name in its folder
  std::filesystem::path named_;   // as the user named it
  std::string what_;
  std::string writeError_;           // the first write failure
  std::optional<FileStatus> found_;  // the target when checked; nullopt when it was not there
  bool made_ = false;
  bool finished_ = false;
  // Its name while it has one (on Linux, only where it must; on Windows, always).
  std::string temporaryName_;
  std::intptr_t file_ = -1;          // a descriptor on Linux, a HANDLE on Windows
  std::size_t removedOnEnding_ = 0;  // on Linux, the slot that removes the name on an ending
};

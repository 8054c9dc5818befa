#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Replaces a user's file whole: readers see the old content or the new, never a part, and a crash
// leaves one or the other. The new content goes into a temporary file made exclusively beside
// the target, with a name nobody can guess (a link planted there is never followed); it is
// flushed to disk, given the target's permission bits (and owner and group where the host may
// set them; on Windows, its attributes), renamed over the target, and the folder is flushed. A
// symlink is followed to the file it names, which is replaced; the link stays. Another hard link to
// the target keeps the old content: only the name written to gets the new file.
//
// The temporary file is removed on every failure, when this is destroyed uncommitted, and on
// SIGINT, SIGTERM and SIGHUP (see installTemporaryCleanup).
class FileReplacement {
 public:
  // When the folder is flushed after the rename: at once, or by the caller, once for many files
  // put in place together (flushFolder). Either way the file's data is on disk before the
  // rename, so that a crash leaves the old file or the new one.
  enum class FolderFlush { now, later };

  // Checks the target and makes the temporary file, before anything is written: the target must
  // be a regular file (or not exist yet), not marked read-only, in a folder where a file can be
  // made. `what` names the content in messages ("the saved settings"). Throws HostError
  // (kBadInput) naming the target and the system's reason.
  FileReplacement(const std::filesystem::path& target, std::string_view what);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Appends to the new content. A failure is remembered and reported by commit().
  void write(std::string_view bytes);
  // Puts the new content in place. Throws HostError (kBadInput) when any step fails, leaving the
  // target as it was.
  void commit(FolderFlush flush = FolderFlush::now);
  // Leaves the target as it was and removes the temporary file.
  void discard();

  // The file that is replaced: the target with its symlinks followed.
  const std::filesystem::path& target() const { return target_; }
  // How many names the target had when it was checked (0 when it did not exist yet).
  std::uintmax_t linkCount() const { return linkCount_; }

 private:
  [[noreturn]] void fail(const std::string& what);
  void closeTemporary();

  std::filesystem::path named_;      // as the user named it, for messages
  std::filesystem::path target_;     // the file itself
  std::filesystem::path temporary_;  // empty once committed or discarded
  std::string what_;
  std::string writeError_;  // the first write failure
  std::uintmax_t linkCount_ = 0;
  bool existed_ = false;
  std::uint32_t mode_ = 0;  // the permission bits; on Windows, the file's attributes
  std::uint32_t owner_ = 0;
  std::uint32_t group_ = 0;
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Makes the renames done in `folder` lasting. Throws HostError (kBadInput) naming it when the
// system fails to; a file system that cannot flush a folder is no failure.
void flushFolder(const std::filesystem::path& folder);

// Replaces `target` with `content` in one go (see FileReplacement).
void replaceFile(const std::filesystem::path& target, std::string_view content,
                 std::string_view what);

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Replaces one of the user's files whole: readers see the old content or the new, never a part,
// and a crash leaves one or the other. The new content goes into a temporary file made
// exclusively beside the target (a link planted there is never followed), named after the target
// and this process (`.out.trace.tallowick-4242-k3J9aQ`) so that a later run can tell a dead run's
// leftover; it is flushed to disk, given the target's permission bits (and owner and group where
// the host may set them; on Windows, its attributes) and renamed over the target. A symlink is
// followed to the file it names, which is replaced; the link stays. Another hard link to the
// target keeps the old content: only the name written to gets the new file.
//
// The temporary file is removed on every failure, when this is destroyed before it is put in
// place, and when a signal ends the process (see TemporaryCleanup.h).
class FileReplacement {
 public:
  // Resolves and checks the target before anything is written: it must be a regular file (or not
  // exist yet) that this user may replace, in a folder where a file can be made. `what` names the
  // content in messages ("the saved settings"). The temporary file is made at once, or with the
  // first write when `makeNow` is false. Throws HostError (kBadInput) naming the target.
  FileReplacement(const std::filesystem::path& target, std::string_view what, bool makeNow = true);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Appends to the new content. A failure is remembered and reported by finish().
  void write(std::string_view bytes);
  // Flushes the new content to disk and closes it, ready to be put in place. Throws HostError.
  void finish();
  // Renames the finished content over the target. Throws HostError, leaving the target as it was.
  void putInPlace();
  // Leaves the target as it was and removes the temporary file.
  void discard();

  // The file that is replaced: the target with its symlinks followed.
  const std::filesystem::path& target() const { return target_; }
  // How many names the target had when it was checked (0 when it did not exist yet).
  std::uintmax_t linkCount() const { return linkCount_; }

 private:
  [[noreturn]] void fail(const std::string& what, const std::string& reason);
  void makeTemporary();
  void closeTemporary();

  std::filesystem::path named_;      // as the user named it, for messages
  std::filesystem::path target_;     // the file itself
  std::filesystem::path temporary_;  // empty until made, and once put in place or discarded
  std::string what_;
  std::string writeError_;  // the first write failure
  std::uintmax_t linkCount_ = 0;
  bool existed_ = false;
  bool finished_ = false;
  std::uint32_t mode_ = 0;  // the permission bits; on Windows, the file's attributes
  std::uint32_t owner_ = 0;
  std::uint32_t group_ = 0;
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The file a chain of symbolic links at `path` ends at (which may not exist yet), so that a link
// stays a link when its file is replaced or its folder made. A link that another user made in a
// folder that is sticky and writable by all (as /tmp) is refused whatever it points at: the rule
// of the kernel's fs.protected_symlinks, which does not reach here as the host follows links
// itself. Throws HostError (kBadInput) naming the path.
std::filesystem::path followLinks(const std::filesystem::path& path);

// The folder a file is in: "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& file);

// Makes the renames done in `folder` lasting. Throws HostError (kBadInput) naming it when the
// system fails to; a file system that cannot flush a folder is no failure.
void flushFolder(const std::filesystem::path& folder);

#if !defined(_WIN32)
// Writes every byte to the descriptor; the system's reason when it cannot, empty when it did.
std::string writeAll(int fd, std::string_view bytes);
#endif

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/common/SystemReason.h"
#include "host/files/EndingSignalsHeld.h"
#include "host/files/FileReplacement.h"
#include "host/files/OutputStream.h"
#include "host/files/posix/Descriptor.h"

namespace {

// Gives the anonymous file open as `fd` the name `name` in `folder`; fails if the name is taken.
int linkAnonymous(int fd, int folder, const char* name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  // Without /proc mounted, the descriptor itself (which takes privilege).
  if (errno == ENOENT && access("/proc/self/fd", F_OK) != 0)
    return linkat(fd, "", folder, name, AT_EMPTY_PATH);
  return -1;
}

}  // namespace

void FileReplacement::checkReplaceable(const ResolvedPath& resolved) {
  const std::string replace = "cannot replace " + what_;
  const int at = folder_->temporaryFolder();
  // A file this user may not write is not replaced, even where the folder would allow the rename.
  if (faccessat(at, name_.c_str(), W_OK, 0) != 0)
    fail(replace, systemReason(errno) + "; it is left as it is");
  // In a sticky folder only this user's own file is replaced, root's run included: one that
  // another user planted in a shared folder (as /tmp) would keep its owner, and could keep a
  // set-user bit, as the kernel's fs.protected_regular forbids for a file opened to be written.
  if ((resolved.folder->mode & S_ISVTX) != 0 && found_->owner != geteuid()) {
    fail(replace, "it belongs to another user in a sticky folder; it is left as it is");
  }
}

void FileReplacement::makeTemporary() {
  made_ = true;
  file_ = openat(folder_->temporaryFolder(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (file_ >= 0) {
    flock(file_, LOCK_EX);
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    fail(cannotMakeTemporary(), systemReason(errno));
  // A file system without anonymous files: the same life, under a name from the start.
  giveName();
}

// The one way a temporary takes a name of the pattern, in the folder where temporaries are made:
// an anonymous one for the moment of its rename; on a file system without anonymous files, made
// under it. Locked before any sweep can take it for a dead run's: a name that a sweep removed
// between its making and its lock draws another.
void FileReplacement::giveName() {
  const int at = folder_->temporaryFolder();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporaryName();
    // Removed on an ending from before it exists: no signal can leave it behind.
    const std::size_t slot = removeOnEnding(at, name);
    Descriptor made(
        file_ >= 0
            ? -1
            : openat(at, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat opened {};
    struct stat named {};
    if (file_ >= 0 ? linkAnonymous(file_, at, name.c_str()) == 0
                   : made.get() >= 0 && flock(made.get(), LOCK_EX) == 0 &&
                         fstat(made.get(), &opened) == 0 &&
                         fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                         opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
      if (made.get() >= 0) file_ = made.release();
      temporaryName_ = name;
      removedOnEnding_ = slot;
      return;
    }
    const int reason = errno;
    keepOnEnding(slot);
    if (made.get() < 0 && reason != EEXIST) fail(cannotMakeTemporary(), systemReason(reason));
  }
  fail(cannotMakeTemporary(), "every temporary name tried was taken");
}

void FileReplacement::nameGone() {
  if (temporaryName_.empty()) return;
  keepOnEnding(removedOnEnding_);
  temporaryName_.clear();
}

std::string FileReplacement::writeTemporary(std::string_view bytes) {
  return writeAll(file_, bytes);
}

void FileReplacement::closeTemporary() {
  if (file_ >= 0) close(file_);
  file_ = -1;
}

void FileReplacement::discard() {
  if (!temporaryName_.empty()) unlinkat(folder_->temporaryFolder(), temporaryName_.c_str(), 0);
  nameGone();
  closeTemporary();
}

void FileReplacement::finishTemporary(const std::string& cannot) {
  if (found_) {
    // Owner first: changing it clears the set-user and set-group bits that chmod then restores.
    // Only root may give a file away; a group may be kept when the user belongs to it.
    if (fchown(file_, found_->owner, found_->group) != 0) {
      [[maybe_unused]] const int ignored = fchown(file_, static_cast<uid_t>(-1), found_->group);
    }
    if (fchmod(file_, static_cast<mode_t>(found_->mode)) != 0) fail(cannot, systemReason(errno));
  } else {
    // A new file takes the mode the umask gives, as one the shell makes.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(file_, 0666 & ~mask) != 0) fail(cannot, systemReason(errno));
  }
  if (fsync(file_) != 0) fail(cannot, systemReason(errno));
}

std::optional<FileStatus> FileReplacement::targetNow() const {
  const Descriptor there(
      openat(folder_->placeFolder(), name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (there.get() < 0) return std::nullopt;
  return statusOf(there.get());
}

void FileReplacement::putInPlace() {
  const std::string cannot = "cannot put the new file in place";
  const int at = folder_->temporaryFolder();
  const int place = folder_->placeFolder();
  if (!found_) {
    // A new file: linking fails by itself when the name was taken meanwhile.
    const int linked = temporaryName_.empty()
                           ? linkAnonymous(file_, place, name_.c_str())
                           : linkat(at, temporaryName_.c_str(), place, name_.c_str(), 0);
    if (linked != 0) fail(cannot, systemReason(errno));
    discard();
    return;
  }
  // The rename needs a name to move.
  if (temporaryName_.empty()) giveName();
  if (renameat(at, temporaryName_.c_str(), place, name_.c_str()) != 0)
    fail(cannot, systemReason(errno));
  nameGone();
  closeTemporary();
}

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "host/common/FileError.h"
#include "host/common/HostError.h"
#include "host/common/SystemReason.h"
#include "host/files/Descriptor.h"
#include "host/files/FileReplacement.h"
#include "host/files/TemporaryName.h"

namespace {

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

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

std::string writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return systemReason(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::string pinnedReason(int folder, const char* name) {
  struct statx status {};
  const int flags = AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW);
  if (statx(folder, name, flags, STATX_TYPE, &status) != 0) return {};
  const auto marked = [&status](std::uint64_t attribute) {
    return (status.stx_attributes_mask & attribute) != 0 &&
           (status.stx_attributes & attribute) != 0;
  };
  // A file mounted over a name (a bind mount, as containers place their settings) shows the
  // folder's device number; only the mount's own mark tells it.
  if (*name != '\0' && marked(STATX_ATTR_MOUNT_ROOT))
    return "a mount point (a file mounted over its name)";
  if (marked(STATX_ATTR_IMMUTABLE)) return "marked immutable (chattr +i)";
  if (marked(STATX_ATTR_APPEND)) return "marked append-only (chattr +a)";
  return {};
}

void FileReplacement::checkReplaceable() {
  const std::string replace = "cannot replace " + what_;
  const int at = folder_->temporaryFolder();
  // What no rename may replace fails at the commit, after other files were placed: found now.
  if (const std::string pinned = pinnedReason(at, name_.c_str()); !pinned.empty())
    fail(replace, "it is " + pinned + ", which no rename may replace; it is left as it is");
  // A file this user may not write is not replaced, even where the folder would allow the rename.
  if (faccessat(at, name_.c_str(), W_OK, 0) != 0)
    fail(replace, systemReason(errno) + "; it is left as it is");
  // In a sticky folder only the file's or the folder's owner may rename over it: found now, not
  // when the run's files are put in place.
  struct stat inFolder {};
  if (geteuid() != 0 && fstat(at, &inFolder) == 0 && (inFolder.st_mode & S_ISVTX) &&
      found_->owner != geteuid() && inFolder.st_uid != geteuid()) {
    fail(replace, "it belongs to another user in a sticky folder; it is left as it is");
  }
}

void FileReplacement::makeTemporary() {
  made_ = true;
  const int at = folder_->temporaryFolder();
  const std::string cannot =
      "cannot make a temporary file for " + what_ + " in " + pathText(folderOf(target_));
  fd_ = openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without anonymous files: a named one, locked before it takes the name that
    // a later run may clean up.
    const std::string unlocked = unlockedTemporaryName();
    fd_ = openat(at, unlocked.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) fail(cannot, systemReason(errno));
    flock(fd_, LOCK_EX);
    for (int attempt = 0; attempt < 100 && temporaryName_.empty(); ++attempt) {
      const std::string name = temporaryName();
      if (linkat(at, unlocked.c_str(), at, name.c_str(), 0) == 0) {
        temporaryName_ = name;
      } else if (errno != EEXIST) {
        break;
      }
    }
    const int reason = errno;
    unlinkat(at, unlocked.c_str(), 0);
    if (temporaryName_.empty()) fail(cannot, systemReason(reason));
    return;
  }
  if (fd_ < 0) fail(cannot, systemReason(errno));
  flock(fd_, LOCK_EX);
}

void FileReplacement::write(std::string_view bytes) {
  if (finished_) refuseWriteAfterFinish();
  if (!made_) makeTemporary();
  if (writeError_.empty()) writeError_ = writeAll(fd_, bytes);
}

void FileReplacement::closeTemporary() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void FileReplacement::discard() {
  if (!temporaryName_.empty()) unlinkat(folder_->temporaryFolder(), temporaryName_.c_str(), 0);
  temporaryName_.clear();
  closeTemporary();
}

void FileReplacement::finish() {
  if (finished_) return;
  if (!made_) makeTemporary();
  const std::string cannot = "cannot write " + what_;
  if (!writeError_.empty()) fail(cannot, writeError_);
  if (found_) {
    // Owner first: changing it clears the set-user and set-group bits that chmod then restores.
    // Only root may give a file away; a group may be kept when the user belongs to it.
    if (fchown(fd_, found_->owner, found_->group) != 0) {
      [[maybe_unused]] const int ignored = fchown(fd_, static_cast<uid_t>(-1), found_->group);
    }
    if (fchmod(fd_, static_cast<mode_t>(found_->mode)) != 0) fail(cannot, systemReason(errno));
  } else if (fchmod(fd_, 0666 & ~currentUmask()) != 0) {
    fail(cannot, systemReason(errno));
  }
  if (fsync(fd_) != 0) fail(cannot, systemReason(errno));
  finished_ = true;
}

void FileReplacement::check() const {
  if (!folder_->exists()) return;  // the folder's own check covers what is made in it
  struct stat status {};
  const bool there =
      fstatat(folder_->placeFolder(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  // A file's number may be given again to what replaced it: a folder is never the file.
  const bool same = there ? found_ && S_ISREG(status.st_mode) &&
                                found_->identity.device == std::uint64_t(status.st_dev) &&
                                found_->identity.index == std::uint64_t(status.st_ino)
                          : !found_;
  if (!same) {
    refuseChanged(there);
  }
}

void FileReplacement::putInPlace() {
  const std::string cannot = "cannot put the new file in place";
  const int at = folder_->temporaryFolder();
  const int place = folder_->placeFolder();
  if (!found_) {
    // A new file: linking fails by itself when the name was taken meanwhile.
    const int linked = temporaryName_.empty()
                           ? linkAnonymous(fd_, place, name_.c_str())
                           : linkat(at, temporaryName_.c_str(), place, name_.c_str(), 0);
    if (linked != 0) fail(cannot, systemReason(errno));
    discard();
    return;
  }
  if (temporaryName_.empty()) {
    // The rename needs a name to move: one of the pattern, locked all along by this descriptor.
    for (int attempt = 0; attempt < 100 && temporaryName_.empty(); ++attempt) {
      const std::string name = temporaryName();
      if (linkAnonymous(fd_, place, name.c_str()) == 0) {
        temporaryName_ = name;
      } else if (errno != EEXIST) {
        fail(cannot, systemReason(errno));
      }
    }
    if (temporaryName_.empty()) fail(cannot, "every temporary name tried was taken");
  }
  if (renameat(at, temporaryName_.c_str(), place, name_.c_str()) != 0)
    fail(cannot, systemReason(errno));
  temporaryName_.clear();
  closeTemporary();
}

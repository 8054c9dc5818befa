#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/common/SystemReason.h"
#include "host/files/OutputStream.h"
#include "host/files/Staging.h"
#include "host/files/posix/Descriptor.h"

std::string addToStaged(const std::filesystem::path& path, std::string_view bytes, bool create) {
  const int made = create ? O_CREAT | O_EXCL : 0;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | made, 0600);
  if (fd < 0) return systemReason(errno);
  std::string failure = writeAll(fd, bytes);
  if (close(fd) != 0 && failure.empty()) failure = systemReason(errno);
  return failure;
}

std::string finishStaged(const std::filesystem::path& path, const std::optional<FileStatus>& like) {
  const Descriptor file(open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return systemReason(errno);
  mode_t mode = 0;
  if (like) {
    // Owner first: changing it clears the set-user and set-group bits that chmod then restores.
    // Only root may give a file away; a group may be kept when the user belongs to it.
    if (fchown(file.get(), like->owner, like->group) != 0) {
      [[maybe_unused]] const int ignored = fchown(file.get(), static_cast<uid_t>(-1), like->group);
    }
    mode = static_cast<mode_t>(like->mode);
  } else {
    // A new file takes the mode the umask gives, as one the shell makes.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(file.get(), mode) != 0 || fsync(file.get()) != 0) return systemReason(errno);
  return {};
}

std::string flushFolder(const std::filesystem::path& folder) {
  const Descriptor opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Some file systems cannot flush a folder (EINVAL); the files are in place all the same.
  if (opened.get() < 0 || (fsync(opened.get()) != 0 && errno != EINVAL && errno != EROFS))
    return systemReason(errno);
  return {};
}

std::string placeStaged(const std::filesystem::path& staged, const std::filesystem::path& target,
                        bool replace) {
  if (renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(),
                replace ? 0 : RENAME_NOREPLACE) == 0)
    return {};
  // A file system that cannot rename without replacing: a link fails by itself on a taken name.
  if (replace || errno != EINVAL || link(staged.c_str(), target.c_str()) != 0)
    return systemReason(errno);
  unlink(staged.c_str());
  return {};
}

std::size_t sweepStagingFolders(const std::filesystem::path& folder) {
  const Descriptor in(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end;
       in.get() >= 0 && !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename();
    if (!isStagingName(name)) continue;
    const Descriptor staging(
        openat(in.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    struct stat named {};
    // A live run holds the lock; the folder must be this user's, and the name still that folder.
    if (staging.get() >= 0 && flock(staging.get(), LOCK_EX | LOCK_NB) == 0 &&
        fstat(staging.get(), &opened) == 0 && opened.st_uid == geteuid() &&
        fstatat(in.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      removeTree(in.get(), name.c_str());
      ++removed;
    }
  }
  return removed;
}

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/common/SystemReason.h"
#include "host/files/OutputFolder.h"
#include "host/files/Refuse.h"
#include "host/files/posix/Descriptor.h"

namespace {

// Opens the folder one part at a time, following no link: the path was resolved already, and a
// link put in its way since is not followed.
int openFolder(const std::filesystem::path& path) {
  int at = open(path.is_absolute() ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::filesystem::path& part : path.relative_path()) {
    if (at < 0 || part.empty() || part == ".") continue;
    const int next = openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int reason = errno;
    close(at);
    errno = reason;
    at = next;
  }
  return at;
}

}  // namespace

bool OutputFolder::openBase(const std::string& cannot) {
  if (const int base = openFolder(basePath_); base >= 0) {
    opened_.push_back(base);
    // Temporaries are made here and named for their rename: a folder whose names cannot be
    // removed would keep them, and one that cannot change fails the commit.
    if (const std::string pinned = statusOf(base).pinned; !pinned.empty())
      refuse(named_, cannot, "the folder is " + pinned + ", so no file in it can be replaced");
    return true;
  }
  if (errno != ENOENT) refuse(named_, cannot, systemReason(errno));
  return false;
}

OutputFolder::~OutputFolder() {
  for (const int fd : opened_)
    close(fd);
}

void OutputFolder::check() const {
  if (identifyFile(basePath_) != statusOf(temporaryFolder()).identity)
    refuse(basePath_, "the folder changed during the run", "no output was put in place");
  struct stat now {};
  if (!missing_.empty() &&
      fstatat(temporaryFolder(), missing_.front().c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
    refuse(basePath_ / missing_.front(), "made by someone else during the run",
           "no output was put in place");
  }
}

void OutputFolder::makeOne(const std::filesystem::path& path) {
  const int at = placeFolder();
  if (mkdirat(at, path.filename().c_str(), 0777) != 0)
    refuse(path, "cannot make the folder", systemReason(errno));
  const int made =
      openat(at, path.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (made < 0) refuse(path, "cannot open the folder it made", systemReason(errno));
  opened_.push_back(made);
}

void OutputFolder::flush() const {
  // The folder, and each one made with the folder it was made in.
  for (const int folder : opened_) {
    const int reason = fsync(folder) == 0 ? 0 : errno;
    // Some file systems cannot flush a folder (EINVAL); the files are in place all the same.
    if (reason != 0 && reason != EINVAL && reason != EROFS) {
      refuse(path_, "the new files are in place, but flushing the folder failed",
             systemReason(reason));
    }
  }
}

std::size_t OutputFolder::removeLeftoverTemporaries() const {
  const int folder = temporaryFolder();
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(basePath_, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename();
    if (!isTemporaryName(name)) continue;
    const Descriptor file(
        openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    struct stat named {};
    // A live run holds the lock; the file must be this user's, and the name still that file.
    if (file.get() >= 0 && flock(file.get(), LOCK_EX | LOCK_NB) == 0 &&
        fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        unlinkat(folder, name.c_str(), 0) == 0) {
      ++removed;
    }
  }
  return removed;
}

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <string>

#include "host/common/MessageText.h"
#include "host/common/SystemReason.h"
#include "host/files/Refuse.h"
#include "host/files/ResolvedPath.h"
#include "host/files/posix/Look.h"

namespace {

std::deque<std::string> partsOf(const std::filesystem::path& path) {
  std::deque<std::string> parts;
  for (const std::filesystem::path& part : path.relative_path()) {
    if (!part.empty() && part != ".") parts.push_back(part.string());
  }
  return parts;
}

// What another user made in a folder such as /tmp (sticky, and writable by all), who is neither
// the folder's owner nor this one.
bool plantedByAnother(const FileStatus& file, const FileStatus& folder) {
  return (folder.mode & S_ISVTX) != 0 && (folder.mode & S_IWOTH) != 0 &&
         file.owner != folder.owner && file.owner != geteuid();
}

// The number of one of this process's open descriptors, when `name` is one in `folder` and
// `folder` is the process's own list of them (/proc/self/fd, /proc/thread-self/fd).
std::optional<int> descriptorIn(const FileStatus& folder, const std::string& name) {
  if (name.empty() || name.size() > 6 || name.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int fd = std::stoi(name);
  if (fcntl(fd, F_GETFD) == -1) return std::nullopt;
  for (const char* list : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    if (identifyFile(list) == folder.identity) return fd;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileStatus> look(const std::filesystem::path& path, bool follow, bool plainly) {
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  struct statx status {};
  if (plainly ||
      statx(AT_FDCWD, path.c_str(), flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &status) != 0) {
    struct stat plain {};
    if ((!plainly && errno != ENOSYS && errno != EPERM) ||
        fstatat(AT_FDCWD, path.c_str(), &plain, flags) != 0)
      return std::nullopt;
    status = {};
    status.stx_mode = static_cast<std::uint16_t>(plain.st_mode);
    status.stx_dev_major = major(plain.st_dev);
    status.stx_dev_minor = minor(plain.st_dev);
    status.stx_ino = plain.st_ino;
    status.stx_uid = plain.st_uid;
    status.stx_gid = plain.st_gid;
    status.stx_nlink = static_cast<std::uint32_t>(plain.st_nlink);
  }
  const mode_t mode = status.stx_mode;
  FileStatus found;
  found.type = S_ISREG(mode)    ? FileStatus::Type::file
               : S_ISDIR(mode)  ? FileStatus::Type::folder
               : S_ISFIFO(mode) ? FileStatus::Type::fifo
               : S_ISCHR(mode)  ? FileStatus::Type::device
               : S_ISLNK(mode)  ? FileStatus::Type::link
                                : FileStatus::Type::other;
  found.identity = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
  found.mode = mode & 07777;
  found.owner = status.stx_uid;
  found.group = status.stx_gid;
  found.links = status.stx_nlink;
  found.readOnly = (mode & S_IWUSR) == 0;
  const auto marked = [&status](std::uint64_t attribute) {
    return (status.stx_attributes_mask & attribute) != 0 &&
           (status.stx_attributes & attribute) != 0;
  };
  if (marked(STATX_ATTR_APPEND)) found.pinned = "marked append-only (chattr +a)";
  if (marked(STATX_ATTR_IMMUTABLE)) found.pinned = "marked immutable (chattr +i)";
  // A file mounted over a name (a bind mount, as containers place their settings) shows the
  // folder's device number; only the mount's own mark tells it. A folder that is a mount point
  // still takes new names.
  if (!S_ISDIR(mode) && marked(STATX_ATTR_MOUNT_ROOT))
    found.pinned = "a mount point (a file mounted over its name)";
  return found;
}

std::optional<FileStatus> lookAt(const std::filesystem::path& path, std::string* failure) {
  std::optional<FileStatus> found = look(path, true);
  if (!found && errno != ENOENT && failure != nullptr) *failure = systemReason(errno);
  return found;
}

// Part by part, each link read and its target put in its place: every link met is looked at
// where it is, and what is left is a path without links.
ResolvedPath resolvePath(const std::filesystem::path& named) {
  ResolvedPath result;
  std::filesystem::path done = named.is_absolute() ? "/" : ".";
  std::optional<FileStatus> folder = look(done, false);
  std::deque<std::string> parts = partsOf(named);
  int hops = 0;
  bool missing = false;  // from here on, the parts are taken as they are spelled
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    const std::filesystem::path here = done == "." ? std::filesystem::path(part) : done / part;
    if (const std::optional<int> fd =
            parts.empty() && folder && !missing ? descriptorIn(*folder, part) : std::nullopt) {
      result.descriptor = fd;
      result.path = here;
      return result;
    }
    const std::optional<FileStatus> status = missing ? std::nullopt : look(here, false);
    if (status && status->type == FileStatus::Type::link) {
      if (folder && plantedByAnother(*status, *folder)) {
        refuse(here, "not followed", "a symbolic link that another user made in a shared folder");
      }
      if (++hops > 40) refuse(named, "cannot follow", "too many levels of symbolic links");
      std::string target(PATH_MAX, '\0');
      const ssize_t length = readlink(here.c_str(), target.data(), target.size());
      if (length < 0) refuse(here, "cannot follow", systemReason(errno));
      target.resize(static_cast<std::size_t>(length));
      const std::deque<std::string> linked = partsOf(target);
      parts.insert(parts.begin(), linked.begin(), linked.end());
      if (target.starts_with('/')) {
        done = "/";
        folder = look(done, false);
      }
      continue;
    }
    done = here;
    // What does not exist yet is made at the commit, where the rest of the path says; what
    // cannot be reached is reported as its folder is checked, with the system's reason.
    missing = missing || !status;
    if (missing) continue;
    if (parts.empty()) {
      result.found = status;
      result.planted = folder && plantedByAnother(*status, *folder);
    } else if (status->type == FileStatus::Type::folder) {
      folder = status;
    } else {
      missing = true;
    }
  }
  result.path = done;
  return result;
}

std::string cannotReplace(const ResolvedPath& resolved) {
  // Root may write anything; for another user, a file it may not write is not replaced, even
  // where the folder would allow the rename.
  return access(resolved.path.c_str(), W_OK) == 0 ? std::string() : systemReason(errno);
}

std::string cannotWriteIn(const std::filesystem::path& folder) {
  return access(folder.c_str(), W_OK | X_OK) == 0 ? std::string() : systemReason(errno);
}

std::filesystem::path placeKey(const std::filesystem::path& resolved) {
  // The links are replaced already: only `.` and `..` remain to be read as the system reads them.
  return std::filesystem::absolute(resolved).lexically_normal();
}

std::string tooLongForTheSystem(const std::filesystem::path& path) {
  for (const std::filesystem::path& part : path) {
    if (part.native().size() > NAME_MAX) {
      return "a name in it is too long: " + quotedInput(part.native()) +
             ", where the system takes at most " + std::to_string(NAME_MAX) + " bytes a name";
    }
  }
  if (path.native().size() >= PATH_MAX) {
    return "the path is too long: " + std::to_string(path.native().size()) +
           " bytes, where the system takes at most " + std::to_string(PATH_MAX - 1);
  }
  return {};
}

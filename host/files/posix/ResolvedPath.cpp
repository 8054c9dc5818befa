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
#include "host/files/posix/Descriptor.h"

namespace {

std::optional<int> descriptorNumber(const std::string& name) {
  if (name.empty() || name.size() > 6 || name.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(name);
}

std::deque<std::string> partsOf(const std::filesystem::path& path) {
  std::deque<std::string> parts;
  for (const std::filesystem::path& part : path.relative_path()) {
    if (!part.empty() && part != ".") parts.push_back(part.string());
  }
  return parts;
}

}  // namespace

ResolvedPath resolvePath(const std::filesystem::path& named) {
  ResolvedPath result;
  std::filesystem::path spelled = named.is_absolute() ? std::filesystem::path("/") : "";
  Descriptor folder(open(named.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) refuse(named, "cannot resolve", systemReason(errno));
  FileStatus inFolder = statusOf(folder.get());
  std::deque<std::string> parts = partsOf(named);
  int hops = 0;
  bool missing = false;  // from here on, the parts are taken as they are spelled
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    const bool last = parts.empty();
    if (missing) {
      spelled /= part;
      continue;
    }
    // An open descriptor's number in this process's own list of them (/proc/self/fd,
    // /proc/thread-self/fd, however reached); a number first, which a picture's name never is.
    if (const std::optional<int> fd = last ? descriptorNumber(part) : std::nullopt;
        fd && fcntl(*fd, F_GETFD) != -1 &&
        (identifyFile("/proc/self/fd") == inFolder.identity ||
         identifyFile("/proc/thread-self/fd") == inFolder.identity)) {
      result.descriptor = fd;
      result.path = spelled / part;
      return result;
    }
    Descriptor next(openat(folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      // What does not exist yet is made at the commit, where the rest of the path says; what
      // cannot be reached is reported when the folder is opened, with the system's reason.
      missing = true;
      spelled /= part;
      continue;
    }
    const FileStatus status = statusOf(next.get());
    if (status.type == FileStatus::Type::link) {
      if (plantedByAnother(status, inFolder)) {
        refuse(spelled / part, "not followed",
               "a symbolic link that another user made in a shared folder");
      }
      if (++hops > 40) refuse(named, "cannot follow", "too many levels of symbolic links");
      std::string target(PATH_MAX, '\0');
      const ssize_t length = readlinkat(next.get(), "", target.data(), target.size());
      if (length < 0) refuse(spelled / part, "cannot follow", systemReason(errno));
      target.resize(static_cast<std::size_t>(length));
      const std::filesystem::path link(target);
      std::deque<std::string> linked = partsOf(link);
      parts.insert(parts.begin(), linked.begin(), linked.end());
      if (link.is_absolute()) {
        spelled = "/";
        folder.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        inFolder = statusOf(folder.get());
      }
      continue;
    }
    spelled /= part;
    if (last) {
      result.found = status;
      result.opened = std::make_shared<Descriptor>(std::move(next));
    } else if (status.type == FileStatus::Type::folder) {
      folder = std::move(next);
      inFolder = status;
    } else {
      missing = true;
    }
  }
  if (!missing) result.folder = inFolder;
  result.path = spelled.empty() ? std::filesystem::path(".") : spelled;
  return result;
}

FileStatus statusOf(int fd) {
  struct statx status {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &status) != 0) {
    // A sandbox that refuses statx (as older container filters do): the plain look, without the
    // marks that only statx reads.
    struct stat plain {};
    fstat(fd, &plain);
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

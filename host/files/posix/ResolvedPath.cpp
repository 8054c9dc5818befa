#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string>

#include "host/common/MessageText.h"
#include "host/common/SystemReason.h"
#include "host/files/Refuse.h"
#include "host/files/ResolvedPath.h"
#include "host/files/posix/Descriptor.h"

namespace {

bool sameFile(const struct stat& a, const char* path) {
  struct stat b {};
  return stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder is this process's own list of descriptors (/proc/self/fd, /proc/thread-self/fd),
// however it was reached.
bool ownDescriptorFolder(int folder) {
  struct statfs system {};
  struct stat status {};
  return fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC &&
         fstat(folder, &status) == 0 &&
         (sameFile(status, "/proc/self/fd") || sameFile(status, "/proc/thread-self/fd"));
}

std::optional<int> descriptorNumber(const std::string& name) {
  if (name.empty() || name.size() > 6 || name.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(name);
}

bool sharedByAll(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
}

FileStatus statusOf(const struct stat& status) {
  FileStatus found;
  found.type = S_ISREG(status.st_mode)    ? FileStatus::Type::file
               : S_ISDIR(status.st_mode)  ? FileStatus::Type::folder
               : S_ISFIFO(status.st_mode) ? FileStatus::Type::fifo
               : S_ISCHR(status.st_mode)  ? FileStatus::Type::device
                                          : FileStatus::Type::other;
  found.identity = {static_cast<std::uint64_t>(status.st_dev),
                    static_cast<std::uint64_t>(status.st_ino)};
  found.mode = status.st_mode & 07777;
  found.owner = status.st_uid;
  found.group = status.st_gid;
  found.links = status.st_nlink;
  found.readOnly = (status.st_mode & S_IWUSR) == 0;
  return found;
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
    if (last && ownDescriptorFolder(folder.get())) {
      if (const std::optional<int> fd = descriptorNumber(part); fd && fcntl(*fd, F_GETFD) != -1) {
        result.descriptor = fd;
        result.path = spelled / part;
        return result;
      }
    }
    Descriptor next(openat(folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      // What does not exist yet is made at the commit, where the rest of the path says; what
      // cannot be reached is reported when the folder is opened, with the system's reason.
      missing = true;
      spelled /= part;
      continue;
    }
    struct stat status {};
    fstat(next.get(), &status);
    if (S_ISLNK(status.st_mode)) {
      struct stat inFolder {};
      if (fstat(folder.get(), &inFolder) == 0 && sharedByAll(inFolder) &&
          status.st_uid != inFolder.st_uid && status.st_uid != geteuid()) {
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
      }
      continue;
    }
    spelled /= part;
    if (last) {
      result.found = statusOf(status);
      result.opened = std::make_shared<Descriptor>(std::move(next));
    } else if (S_ISDIR(status.st_mode)) {
      folder = std::move(next);
    } else {
      missing = true;
    }
  }
  struct stat inFolder {};
  if (!missing && fstat(folder.get(), &inFolder) == 0) {
    result.sharedFolder = sharedByAll(inFolder);
    result.folderOwner = inFolder.st_uid;
  }
  result.path = spelled.empty() ? std::filesystem::path(".") : spelled;
  return result;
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

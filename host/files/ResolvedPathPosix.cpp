/*
 * Resolves a path by walking it one part at a time, holding an open descriptor of the folder
 * reached and, beside it, that folder's spelling without links. A link's own parts go to the front
 * of the queue still to walk, so one loop serves both the path and its links. The walk ends early
 * at one of the process's own open descriptors, and from the first part it cannot open it only
 * spells the rest.
 */
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string>

#include "host/common/FileError.h"
#include "host/common/HostError.h"
#include "host/common/SystemReason.h"
#include "host/files/ResolvedPath.h"

namespace {

// Owns one descriptor, closed on destruction or reset; a negative number owns nothing.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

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

// At most six digits, so stoi cannot overflow: "1" gives 1, while "+1" and "1234567" give nullopt.
std::optional<int> descriptorNumber(const std::string& name) {
  if (name.empty() || name.size() > 6 || name.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(name);
}

bool sharedByAll(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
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
  const auto refuse = [&](const std::filesystem::path& at, std::string_view what,
                          std::string_view reason) {
    throw HostError(HostError::kBadInput, fileError(at, what, reason));
  };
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
    // Checked before the part is opened, since the entry is itself a link: /dev/stdout leads to
    // /proc/self/fd/1, and following that 1 would give the name of what is open, not descriptor 1.
    // A number that is not open is walked as any other name.
    if (last && ownDescriptorFolder(folder.get())) {
      if (const std::optional<int> fd = descriptorNumber(part); fd && fcntl(*fd, F_GETFD) != -1) {
        result.descriptor = fd;
        result.path = spelled / part;
        return result;
      }
    }
    // O_PATH with O_NOFOLLOW opens a link itself, so the fstat and the empty-named readlinkat
    // below see the same link even if its name is changed meanwhile.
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
      // With l a link to b/c, the path a/l/x has x left here and goes on as b, c, x. A relative
      // target continues from the folder that holds the link, as neither `folder` nor `spelled`
      // has moved.
      parts.insert(parts.begin(), linked.begin(), linked.end());
      if (link.is_absolute()) {
        spelled = "/";
        folder.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      }
      continue;
    }
    spelled /= part;
    if (!last && !S_ISDIR(status.st_mode)) missing = true;
    // `next` closes at the end of this turn, so the walk keeps a duplicate. The last part is not
    // entered: `folder` stays the one that holds it.
    if (!last && !missing) folder.reset(dup(next.get()));
  }
  struct stat inFolder {};
  if (!missing && fstat(folder.get(), &inFolder) == 0) {
    result.sharedFolder = sharedByAll(inFolder);
    result.folderOwner = inFolder.st_uid;
  }
  result.path = spelled.empty() ? std::filesystem::path(".") : spelled;
  return result;
}

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>

#include "host/common/MessageText.h"
#include "host/common/SystemReason.h"
#include "host/files/OutputStream.h"
#include "host/files/Refuse.h"
#include "host/files/posix/Descriptor.h"

std::optional<OutputStream> OutputStream::open(const ResolvedPath& resolved,
                                               const std::filesystem::path& named,
                                               std::string_view what, bool streamAllowed) {
  const std::string writeWhat = "cannot write " + std::string(what);
  OutputStream stream;
  if (resolved.descriptor) {
    // The host's own descriptor, however it was named: written in place, appending where the
    // shell opened it so.
    if (!streamAllowed) refuse(named, writeWhat + " there", onlyAFile(what));
    const int flags = fcntl(*resolved.descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      if (*resolved.descriptor == 1) std::cout.setstate(std::ios::badbit);
      refuse(named, writeWhat, "it is not open for writing");
    }
    stream.fd_ = *resolved.descriptor;
    stream.identity_ = identifyOpenFile(stream.fd_);
    return stream;
  }
  // Any other thing that is no regular file is refused as a file output, as it would be
  // replaced.
  const bool fifo = resolved.found && resolved.found->type == FileStatus::Type::fifo;
  const bool device = resolved.found && resolved.found->type == FileStatus::Type::device;
  if (!streamAllowed || !(fifo || device)) return std::nullopt;
  // A FIFO or a device named on purpose as a stream is written in place, appending; one that
  // another user made in a shared folder is refused, as a link there is.
  if (plantedByAnother(*resolved.found, *resolved.folder)) {
    refuse(
        named, writeWhat + " there",
        std::string(fifo ? "a FIFO" : "a device") + " that another user made in a shared folder");
  }
  // Opened through what the walk holds, so that what was checked is what is written.
  const std::string held = "/proc/self/fd/" + std::to_string(resolved.opened->get());
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC;
  stream.fd_ = ::open(held.c_str(), kFlags | O_NONBLOCK);
  if (stream.fd_ < 0 && errno == ENXIO) {
    std::cerr << "tallowick-host: note: " << pathInMessage(named)
              << " is a FIFO that no one reads yet; the run waits for a reader\n"
              << std::flush;
    stream.fd_ = ::open(held.c_str(), kFlags);
  }
  if (stream.fd_ < 0) refuse(named, writeWhat, systemReason(errno));
  stream.owned_ = std::make_shared<Descriptor>(stream.fd_);
  fcntl(stream.fd_, F_SETFL, fcntl(stream.fd_, F_GETFL) & ~O_NONBLOCK);
  return stream;
}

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

bool discards(const ResolvedPath& /*resolved*/) {
  return false;
}

void checkOutputName(const std::filesystem::path& /*path*/, const std::string& /*what*/,
                     bool /*streamAllowed*/) {}

void reserveOpenFiles(std::size_t count) {
  // Beside those held: the few opened for a moment while the run goes on (a path's walk, a
  // folder's sweep, a worker's channel).
  const std::size_t wanted = count + 4;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  // Those open now (the listing's own among them, which stands for one opened for a moment);
  // without /proc, those below the limit that answer.
  std::size_t open = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
       !error && entry != end; entry.increment(error))
    ++open;
  const bool listed = open > 0;
  for (rlim_t fd = 0; !listed && fd < std::min<rlim_t>(limit.rlim_cur, 1 << 16); ++fd)
    open += fcntl(static_cast<int>(fd), F_GETFD) != -1 ? 1 : 0;
  if (limit.rlim_cur < open + wanted) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, open + wanted);
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < open + wanted) {
    refuse("the run holds " + std::to_string(count) + " files and folders open until its end, " +
           std::to_string(wanted) +
           " with those the host opens for a moment, and the system lets it open " +
           std::to_string(std::max<rlim_t>(limit.rlim_cur, open) - open) +
           " more at once (ulimit -n " + std::to_string(limit.rlim_cur) +
           "); raise the limit or play fewer frames");
  }
}

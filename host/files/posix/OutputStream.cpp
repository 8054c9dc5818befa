#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>

#include "host/common/SystemReason.h"
#include "host/files/OutputStream.h"
#include "host/files/Refuse.h"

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
  // One that another user made in a shared folder is refused, as a link there is.
  if (resolved.planted) {
    refuse(
        named, writeWhat + " there",
        std::string(fifo ? "a FIFO" : "a device") + " that another user made in a shared folder");
  }
  if (fifo) {
    refuse(named, writeWhat + " there",
           "it is a FIFO, which is written only as a descriptor the host is given "
           "(--trace /dev/fd/3 3>fifo), never by its name");
  }
  // A device named on purpose as a stream is written in place, appending; it must still be what
  // the path led to.
  stream.fd_ = ::open(resolved.path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (stream.fd_ < 0) refuse(named, writeWhat, systemReason(errno));
  stream.owned_ = std::shared_ptr<const int>(new int(stream.fd_), [](const int* fd) {
    close(*fd);
    delete fd;
  });
  struct stat opened {};
  if (fstat(stream.fd_, &opened) != 0 ||
      FileIdentity{opened.st_dev, opened.st_ino} != resolved.found->identity)
    refuse(named, writeWhat, "it changed while the run was checking it");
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

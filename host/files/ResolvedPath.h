#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/files/FileIdentity.h"

class Descriptor;

// Where an output's path leads, found by walking it one part at a time (on Linux by descriptor,
// following each symbolic link itself), never by the path's spelling. A link that another user
// made in a sticky folder writable by all is refused at every part: the rule of the kernel's
// fs.protected_symlinks, which does not reach a walk that follows links itself, and may be off.
struct ResolvedPath {
  // The path with every link replaced by what it names, so that a link stays a link when its
  // file is replaced or its folder made. It may not exist yet.
  std::filesystem::path path;
  // The host's own open descriptor that the path reaches through the system's descriptor links.
  std::optional<int> descriptor;
  // What is there, from the walk's one look at it; nullopt when nothing is there yet.
  std::optional<FileStatus> found;
  // On Linux, what is there, held by the walk (O_PATH): a FIFO or a device is opened through it,
  // never by its path again.
  std::shared_ptr<Descriptor> opened;
  // On Linux, the folder of the last part, from the walk's look at it, when that part exists.
  std::optional<FileStatus> folder;
};

// Throws HostError (kBadInput) naming the path.
ResolvedPath resolvePath(const std::filesystem::path& path);

// Why the system cannot take the path (too long as a whole, or in one of its names); empty when
// it can. Found before the first frame, not when the commit first names the path whole.
std::string tooLongForTheSystem(const std::filesystem::path& path);

// Where a new file will be, spelled as the system compares names, for telling two new outputs
// apart (on Windows whatever the letter case and the trailing dots and spaces).
std::filesystem::path placeKey(const std::filesystem::path& resolved);

// Which file a path leads to for writing: the file there, by its identity, or for one not made
// yet, where it will be. Two looks at a path that give the same target would write one file.
struct WriteTarget {
  std::optional<FileIdentity> identity;
  std::filesystem::path place;  // placeKey() of the resolved path, when nothing is there yet
  friend auto operator<=>(const WriteTarget&, const WriteTarget&) = default;
};

inline WriteTarget writeTargetOf(const ResolvedPath& resolved) {
  if (resolved.found) return {resolved.found->identity, {}};
  return {std::nullopt, placeKey(resolved.path)};
}

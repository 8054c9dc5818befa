#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/files/FileIdentity.h"

// Resolving: where an output's path leads, found once before the first frame; from then on the
// run knows each file by its identity.
struct ResolvedPath {
  // The path with every link replaced by what it names, so that a link stays a link when its
  // file is replaced or its folder made. It may not exist yet.
  std::filesystem::path path;
  // The host's own open descriptor that the path names (/dev/stdout, /proc/self/fd/N).
  std::optional<int> descriptor;
  // What is there; nullopt when nothing is there yet.
  std::optional<FileStatus> found;
  // What is there was made by another user in a folder that is sticky and writable by all (as
  // /tmp): the kernel's fs.protected_regular, which may be off, kept by the host itself.
  bool planted = false;
};

// The folder a file is in: "." for a bare name.
inline std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// Follows each symbolic link itself, so that a link that another user made in a shared sticky
// folder is refused at any part (fs.protected_symlinks, which may be off, kept by the host).
// Throws HostError (kBadInput) naming the path.
ResolvedPath resolvePath(const std::filesystem::path& path);

// One look at what `path` leads to, its links followed; nullopt when nothing is there. Any other
// failure than a missing file is `failure`, the system's reason, when given.
std::optional<FileStatus> lookAt(const std::filesystem::path& path, std::string* failure = nullptr);

// Why this user may not replace the file found, or make files in the folder; empty when it may.
std::string cannotReplace(const ResolvedPath& resolved);
std::string cannotWriteIn(const std::filesystem::path& folder);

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

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Which file a path leads to, however it is named: through symlinks, hard links, `..` or another
// spelling. Two paths name the same file when their identities are equal.
struct FileIdentity {
  std::uint64_t device = 0;  // the file system (on Windows, the volume's serial number)
  std::uint64_t index = 0;   // the file within it (the inode; on Windows, the file index)
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// What a file is, from one look at it.
struct FileStatus {
  enum class Type { file, folder, fifo, device, link, other };
  Type type = Type::other;
  FileIdentity identity;
  std::uint32_t mode = 0;  // the permission bits; on Windows, the file's attributes
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uintmax_t links = 0;  // how many names (hard links) it has
  bool readOnly = false;     // marked so by its owner: no write bit for the owner, or on Windows
                             // the read-only attribute
  // Why no rename may replace it or a name in it (a file mounted over its name, a mark of
  // append-only or immutable); empty when nothing holds it.
  std::string pinned;
};

// What a file looks like from outside, from one look at it: a build that replaces the file, an
// editor that writes it in place, or a copy renamed over it changes one of them. All zero (and no
// identity) when there is no file.
struct FileStamp {
  std::optional<FileIdentity> identity;
  std::uintmax_t size = 0;
  std::int64_t writtenAt = 0;  // in the file system's own ticks (on Windows 100 ns)
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stampFile(const std::filesystem::path& path);

// The identity of the file that `path` leads to (following symlinks); nullopt when there is none
// yet or it cannot be opened.
inline std::optional<FileIdentity> identifyFile(const std::filesystem::path& path) {
  return stampFile(path).identity;
}

// The identity of what is open as descriptor `fd` (0 for standard input) when it is a file on
// disk; nullopt for a pipe, a terminal, a device or a closed descriptor.
std::optional<FileIdentity> identifyOpenFile(int fd);

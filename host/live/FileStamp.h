#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "host/files/FileIdentity.h"

// What a watched file looks like from outside: which file the path leads to, its size and when
// it was last written. A build that replaces the file, or an editor that writes it in place,
// changes one of them.
struct FileStamp {
  std::optional<FileIdentity> identity;
  std::uintmax_t size = 0;
  std::int64_t writtenAt = 0;  // in the file system's own ticks
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stampFile(const std::filesystem::path& path);

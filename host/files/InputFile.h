#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/common/HostError.h"
#include "host/files/FileIdentity.h"

// Inputs are read only from regular files (a symlink to one is fine): a FIFO would block the
// run, a device could be endless, a folder is no input. Each kind has a size limit far above any
// real file of its kind, so that no input is read until memory runs out.
inline constexpr std::uintmax_t kMaxTextInputBytes = 16u << 20;     // scenarios, saved settings
inline constexpr std::uintmax_t kMaxBinaryInputBytes = 512u << 20;  // pictures, fonts, modules

// What an input is, for the reading functions' messages: "the scenario", "the background".
struct InputKind {
  std::string_view what;
  std::uintmax_t maxBytes;
  int failureStatus = HostError::kBadInput;
};

// The whole file. Throws HostError naming the path, what it should have been and what is wrong
// ("cannot read the scenario from a FIFO, only from a regular file").
std::string readInputFile(const std::filesystem::path& path, const InputKind& kind);

// As readInputFile, but a file that does not exist (nor a symlink's target) is no content.
// Opened once and checked through what was opened, so that what is checked is what is read;
// `stamp`, when given, is what the file read looks like.
std::optional<std::string> readInputFileIfPresent(const std::filesystem::path& path,
                                                  const InputKind& kind,
                                                  FileStamp* stamp = nullptr);

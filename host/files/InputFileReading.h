#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "host/files/FileIdentity.h"
#include "host/files/InputFile.h"

// The reading functions' parts: one reader per platform, one wording for what goes wrong.

// The file's content (or, when `contents` is false, only its checks); nullopt when it does not
// exist. Opened once and checked through what was opened, so that what is checked is what is read;
// `stamp`, when given, is what the file read looks like.
std::optional<std::string> readIfPresent(const std::filesystem::path& path, const InputKind& kind,
                                         bool contents, FileStamp* stamp = nullptr);

// "cannot read the scenario from a FIFO, only from a regular file"
[[noreturn]] void refuseType(const std::filesystem::path& path, const InputKind& kind,
                             const std::string& type);
[[noreturn]] void cannotOpen(const std::filesystem::path& path, const InputKind& kind,
                             const std::string& reason);
[[noreturn]] void cannotRead(const std::filesystem::path& path, const InputKind& kind,
                             const std::string& reason);
// A file larger than its kind's limit (or one that grows past it while it is read) is refused.
void checkSize(const std::filesystem::path& path, const InputKind& kind, std::uintmax_t size);

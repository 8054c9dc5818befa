#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/files/InputFile.h"

// One wording for what goes wrong, for the reader of each platform.

// "cannot read the scenario from a FIFO, only from a regular file"
[[noreturn]] void refuseType(const std::filesystem::path& path, const InputKind& kind,
                             const std::string& type);
[[noreturn]] void cannotOpen(const std::filesystem::path& path, const InputKind& kind,
                             const std::string& reason);
[[noreturn]] void cannotRead(const std::filesystem::path& path, const InputKind& kind,
                             const std::string& reason);
// A file larger than its kind's limit (or one that grows past it while it is read) is refused.
void checkSize(const std::filesystem::path& path, const InputKind& kind, std::uintmax_t size);

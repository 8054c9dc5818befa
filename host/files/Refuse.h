#pragma once

#include <filesystem>
#include <string_view>

#include "host/common/FileError.h"
#include "host/common/HostError.h"

// A file of the run refused, named with what the host was doing and why: the one way the files
// room says no (exit status for bad input).
[[noreturn]] inline void refuse(const std::filesystem::path& path, std::string_view what,
                                std::string_view reason) {
  throw HostError(HostError::kBadInput, fileError(path, what, reason));
}

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "host/common/FileError.h"
#include "host/common/HostError.h"

// The one way the files room says no: a message and an exit status (bad input unless said).
[[noreturn]] inline void refuse(const std::string& message, int status = HostError::kBadInput) {
  throw HostError(status, message);
}

// A file of the run refused, named with what the host was doing and why.
[[noreturn]] inline void refuse(const std::filesystem::path& path, std::string_view what,
                                std::string_view reason, int status = HostError::kBadInput) {
  refuse(fileError(path, what, reason), status);
}

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "host/common/MessageText.h"

// A file's failure, worded one way in every room: the path, what the host was doing with it,
// and why it could not: "out/frame-0001.png: cannot write the picture: No space left on device".
inline std::string fileError(const std::filesystem::path& path, std::string_view what,
                             std::string_view reason) {
  return pathInMessage(path) + ": " + std::string(what) + ": " + std::string(reason);
}

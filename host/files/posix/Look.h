#pragma once

#include <filesystem>
#include <optional>

#include "host/files/FileIdentity.h"

// One look at what is at `path` (its last link followed when `follow`): through statx, which also
// reads the marks that no rename may pass (append-only, immutable, a mount point), or `plainly`
// through stat, as where a sandbox refuses statx (older container filters). nullopt, with errno
// set, when the system cannot look.
std::optional<FileStatus> look(const std::filesystem::path& path, bool follow,
                               bool plainly = false);

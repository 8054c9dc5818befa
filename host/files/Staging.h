#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/files/FileIdentity.h"

// Staging, committing and sweeping: each output of a run is a named file in the staging folder
// of its folder (host/files/README.md), renamed over its target at the commit. Each function
// returns the system's reason when it fails, empty when it did its work.

// The one name a staging folder carries: `.tallowick-` and twelve random letters and digits.
std::string stagingName();
bool isStagingName(std::string_view name);

// Adds `bytes` to the staged file at `path`, made first when `create` (this user's alone, never
// over anything there). The file is closed again: no output holds a descriptor.
std::string addToStaged(const std::filesystem::path& path, std::string_view bytes, bool create);
// Gives the staged file the permission bits, owner and group of `like` (on Windows its
// attributes), or for a new file what the umask gives, and flushes it to disk.
std::string finishStaged(const std::filesystem::path& path, const std::optional<FileStatus>& like);
// Makes the names in a folder last through a power loss; a file system that cannot is no failure.
std::string flushFolder(const std::filesystem::path& folder);
// Renames `staged` over `target` when `replace`; else only to a name that nothing holds, so that
// a file made there meanwhile is never written over. On Windows a rename that another program's
// open handle refuses is tried again for up to 2 s.
std::string placeStaged(const std::filesystem::path& staged, const std::filesystem::path& target,
                        bool replace);

// Removes from `folder` the staging folders of dead runs: this user's folders of the pattern
// whose lock can be taken. Returns how many.
std::size_t sweepStagingFolders(const std::filesystem::path& folder);

#pragma once

#include <filesystem>
#include <functional>

// Writes a file so that readers see either the old content or the whole new one, never a part:
// `write` fills a temporary file beside the target, which is then renamed over it. If `write`
// throws or the rename fails, the temporary file is removed and the target is left as it was.
// Throws HostError (kBadInput) naming the target when the file system refuses.
void writeFileAtomically(const std::filesystem::path& target,
                         const std::function<void(const std::filesystem::path& temporary)>& write);

// The temporary name used for `target`: hidden, in the same directory, unique to this process.
std::filesystem::path temporaryPathFor(const std::filesystem::path& target);

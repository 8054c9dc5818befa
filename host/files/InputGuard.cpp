/*
 * Stops a run whose output is the same file as one of its inputs, comparing file identities
 * instead of path text.
 */
#include "host/files/InputGuard.h"

#include <string>

#include "host/common/FileError.h"
#include "host/common/HostError.h"
#include "host/files/FileIdentity.h"

void refuseOverwritingInput(const std::filesystem::path& output, std::string_view outputWhat,
                            std::span<const NamedInput> inputs) {
  const std::optional<FileIdentity> written = identifyFile(output);
  // Without this return, an output and an input both lacking an identity would compare equal,
  // nullopt to nullopt, and be refused.
  if (!written) return;
  for (const NamedInput& input : inputs) {
    if (identifyFile(input.path) != written) continue;
    throw HostError(HostError::kBadInput,
                    fileError(output,
                              std::string(outputWhat) + " would overwrite " +
                                  std::string(input.what) + " (" + pathText(input.path) + ")",
                              "name another file"));
  }
}

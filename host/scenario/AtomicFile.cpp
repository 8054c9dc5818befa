#include "host/scenario/AtomicFile.h"

#include <string>
#include <system_error>

#include "host/HostError.h"
#include "host/PathText.h"
#include "host/Platform.h"

std::filesystem::path temporaryPathFor(const std::filesystem::path& target) {
  // Joined as paths, not narrow strings, which on Windows hold only the ANSI code page; and piece
  // by piece: GCC 12 at -O3 warns falsely on a chain of string additions.
  std::filesystem::path name = ".";
  name += target.filename();
  name += ".tmp-";
  name += std::to_string(currentProcessId());
  std::filesystem::path temporary = target;
  temporary.replace_filename(name);
  return temporary;
}

void writeFileAtomically(const std::filesystem::path& target,
                         const std::function<void(const std::filesystem::path& temporary)>& write) {
  const std::filesystem::path temporary = temporaryPathFor(target);
  std::error_code ignored;
  try {
    write(temporary);
  } catch (...) {
    std::filesystem::remove(temporary, ignored);
    throw;
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::filesystem::remove(temporary, ignored);
    throw HostError(HostError::kBadInput,
                    pathText(target) + ": cannot put the new file in place: " + error.message());
  }
}

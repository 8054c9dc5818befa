/*
 * Turns each way an input can fail into one refusal that carries the kind's own failure status.
 * readInputFile leaves opening and reading to readInputFileIfPresent and changes that function's
 * empty result, an absent file, into the cannotOpen refusal.
 */
#include "host/files/InputFile.h"

#include <cerrno>

#include "host/common/SystemReason.h"
#include "host/files/InputFileReading.h"
#include "host/files/Refuse.h"

void refuseType(const std::filesystem::path& path, const InputKind& kind, const std::string& type) {
  refuse(pathInMessage(path) + ": cannot read " + std::string(kind.what) + " from " + type +
             ", only from a regular file",
         kind.failureStatus);
}

void cannotOpen(const std::filesystem::path& path, const InputKind& kind,
                const std::string& reason) {
  refuse(path, "cannot open " + std::string(kind.what), reason, kind.failureStatus);
}

void cannotRead(const std::filesystem::path& path, const InputKind& kind,
                const std::string& reason) {
  refuse(path, "reading " + std::string(kind.what) + " failed", reason, kind.failureStatus);
}

void checkSize(const std::filesystem::path& path, const InputKind& kind, std::uintmax_t size) {
  // A size equal to the limit passes: with kMaxTextInputBytes, 16777216 bytes are accepted and
  // 16777217 refused.
  if (size <= kind.maxBytes) return;
  refuse(path, "cannot read " + std::string(kind.what),
         std::to_string(size) + " bytes, more than the " + std::to_string(kind.maxBytes) +
             " that this host reads",
         kind.failureStatus);
}

std::string readInputFile(const std::filesystem::path& path, const InputKind& kind) {
  std::optional<std::string> data = readInputFileIfPresent(path, kind);
  // An empty result carries no errno, so the reason is given here. cannotOpen does not return, so
  // the dereference below has a value.
  if (!data) cannotOpen(path, kind, systemReason(ENOENT));
  return std::move(*data);
}

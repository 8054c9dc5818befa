#include "host/files/TemporaryCleanup.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "host/common/PathText.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using Char = std::filesystem::path::value_type;

// Plain slots that the handler can read without locks or allocation: each holds a copy of one
// registered path, or null. The handler never returns, so a path freed after it ran is no risk.
std::array<std::atomic<Char*>, 16> gTemporaries{};

void removeFile(const Char* path) {
#if defined(_WIN32)
  DeleteFileW(path);
#else
  unlink(path);
#endif
}

extern "C" void removeTemporariesAndEnd(int signalNumber) {
  for (std::atomic<Char*>& slot : gTemporaries) {
    if (const Char* path = slot.load()) removeFile(path);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void handle(int signalNumber) {
  // Kept ignored if it was: a host started under nohup goes on after its terminal closes.
  if (std::signal(signalNumber, removeTemporariesAndEnd) == SIG_IGN)
    std::signal(signalNumber, SIG_IGN);
}

}  // namespace

void installTemporaryCleanup() {
  handle(SIGINT);
  handle(SIGTERM);
#if defined(SIGHUP)
  handle(SIGHUP);
#endif
}

void registerTemporary(const std::filesystem::path& path) {
  const auto& native = path.native();
  Char* copy = new Char[native.size() + 1];
  std::copy(native.begin(), native.end(), copy);
  copy[native.size()] = 0;
  for (std::atomic<Char*>& slot : gTemporaries) {
    Char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, copy)) return;
  }
  delete[] copy;
  throw std::runtime_error(pathText(path) + ": too many temporary files at once");
}

void forgetTemporary(const std::filesystem::path& path) {
  for (std::atomic<Char*>& slot : gTemporaries) {
    Char* held = slot.load();
    if (held != nullptr && path.native() == held) {
      slot.store(nullptr);
      delete[] held;
      return;
    }
  }
}

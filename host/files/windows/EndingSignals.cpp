#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <deque>

#include "host/common/SystemReason.h"
#include "host/files/EndingSignalsHeld.h"
#include "host/files/Refuse.h"
#include "host/files/Staging.h"
#include "host/files/windows/Handle.h"

namespace {

std::atomic<bool> gHeld{false};
std::atomic<bool> gRecorded{false};

// The live staging folders, each held open without sharing its deletion; an empty path in a free
// slot.
struct Live {
  std::filesystem::path path;
  HANDLE held = INVALID_HANDLE_VALUE;
};
std::deque<Live> gSlots;

void removeLive(Live& live) {
  if (live.path.empty()) return;
  CloseHandle(live.held);
  std::error_code ignored;
  std::filesystem::remove_all(live.path, ignored);
  live.path.clear();
}

void removeAll() {
  for (Live& live : gSlots)
    removeLive(live);
}

// On its own thread: the staging folders go, and the lock is kept, so that no staged file is
// made after them; then the host's own handler ends the process, as Windows ends a console
// program on Ctrl-C. Held, the event waits for release().
BOOL WINAPI onEnding(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (gHeld) {
    gRecorded = true;
    return TRUE;
  }
  stagingLock().lock();
  removeAll();
  return FALSE;
}

void removeAllAtExit() {
  const std::lock_guard<std::mutex> staging(stagingLock());
  removeAll();
}

// Once, after the host's own handler, so as to be asked before it.
void install() {
  static const bool installed =
      std::atexit(removeAllAtExit) == 0 && SetConsoleCtrlHandler(onEnding, TRUE) != 0;
  static_cast<void>(installed);
}

}  // namespace

std::mutex& stagingLock() {
  static std::mutex lock;
  return lock;
}

EndingSignalsHeld::EndingSignalsHeld() {
  gRecorded = false;
  gHeld = true;
  install();
}

void EndingSignalsHeld::release() {
  if (!held_) return;
  held_ = false;
  gHeld = false;
  if (gRecorded) {
    removeAllAtExit();
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
}

LiveStaging makeStagingFolder(const std::filesystem::path& folder) {
  install();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path = folder / stagingName();
    const std::lock_guard<std::mutex> staging(stagingLock());
    if (CreateDirectoryW(path.c_str(), nullptr) == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS) continue;
      refuse(folder, "cannot make a staging folder in it", windowsReason(error));
    }
    std::size_t slot = 0;
    while (slot < gSlots.size() && !gSlots[slot].path.empty())
      ++slot;
    if (slot == gSlots.size()) gSlots.emplace_back();
    gSlots[slot].path = path;
    gSlots[slot].held =
        CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return {slot, path};
  }
  refuse(folder, "cannot make a staging folder in it", "every name tried was taken");
}

void removeStagingFolder(std::size_t slot) {
  const std::lock_guard<std::mutex> staging(stagingLock());
  removeLive(gSlots[slot]);
}

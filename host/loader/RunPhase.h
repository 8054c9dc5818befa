#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// Where the host is in the module's code: a plug-in developer learns where his module failed
// ("in the draw callback of frame 12").
enum class RunPhase : std::uint8_t {
  loading,
  getPlugin,
  onLoad,
  draw,
  onUnload,
  deleteMe,
  unloading
};

// "in the draw callback of frame 2", "while loading it"; after its call returned, "after onLoad".
std::string phaseText(RunPhase phase, std::size_t frame, bool returned = false);

// The phase the module's code runs in now, as plain atomics that a signal handler may read, and
// whoever is told as each phase begins and as its call returns (the worker, which tells the host).
struct CurrentPhase {
  std::atomic<bool> inModule{false};
  std::atomic<RunPhase> phase{RunPhase::loading};
  std::atomic<std::size_t> frame{0};  // the frame whose draw callbacks run, from 1
  // The file the platform's loader loads the module from, as it is handed to the loader (whose
  // records then name it so), while the module is loaded: a crash's stack tells its frames by it.
  std::atomic<const std::filesystem::path::value_type*> moduleFile{nullptr};
  void (*observer)(RunPhase, std::size_t, bool returned) = nullptr;
};

inline CurrentPhase gRunPhase;

inline void enterPhase(RunPhase phase, std::size_t frame = 0) {
  gRunPhase.frame.store(frame);
  gRunPhase.phase.store(phase);
  gRunPhase.inModule.store(true);
  if (gRunPhase.observer != nullptr) gRunPhase.observer(phase, frame, false);
}

inline void leavePhase() {
  gRunPhase.inModule.store(false);
  if (gRunPhase.observer != nullptr)
    gRunPhase.observer(gRunPhase.phase.load(), gRunPhase.frame.load(), true);
}

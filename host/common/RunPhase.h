#pragma once

#include <atomic>
#include <cstddef>

// What the host is doing in the module's code right now, for the one line a crash there leaves
// ("in the draw callback of frame 12"): a plug-in developer learns where it crashed. Plain
// atomics, which a signal handler may read.
struct RunPhase {
  std::atomic<const char*> name{nullptr};  // "loading", "getPlugin", "onLoad", ...; null outside
  std::atomic<std::size_t> frame{0};       // the frame whose draw callbacks run, from 1
};

inline RunPhase gRunPhase;

inline void enterPhase(const char* name, std::size_t frame = 0) {
  gRunPhase.frame.store(frame);
  gRunPhase.name.store(name);
}

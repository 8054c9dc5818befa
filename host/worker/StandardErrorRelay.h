#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// Windows: what a worker prints, carried to the host's standard error by a thread of the host, so
// that the host sees when its standard error takes no bytes (how full a pipe is cannot be asked).
// The thread holds the relay by shared_ptr: a process the module started that still holds the pipe
// keeps the thread, never the host. It ends too with the host's main thread (under Wine, SIGQUIT
// ends the thread it reaches, and the process once no other is left).
class StandardErrorRelay {
 public:
  // Relays what comes through `from`, a pipe's read end opened overlapped, until the pipe ends.
  static std::shared_ptr<StandardErrorRelay> start(HANDLE from);

  // When a write to the host's standard error is under way, waits until it completes: whether it
  // then took long enough to be a slow reader's.
  bool waitedForSlowWrite();
  // Waits, at most `limit`, until the pipe has ended (every holder of its write end gone) and
  // everything that came through it is written.
  void awaitEnd(std::chrono::milliseconds limit);

 private:
  explicit StandardErrorRelay(HANDLE from) : from_(from) {}
  void relay();
  // Reads what comes next, as ReadFile does; false once the pipe or the host's main thread ended.
  bool readSome(char* buffer, DWORD size, DWORD& got);

  const HANDLE from_;
  // Signalled as each read ends (ReadFile resets it as a read begins).
  const HANDLE readDone_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::mutex mutex_;
  std::condition_variable changed_;
  bool writing_ = false;
  std::chrono::steady_clock::time_point writingSince_;
  std::uint64_t writes_ = 0;  // the writes completed, each up to 64 KiB
  bool ended_ = false;
};

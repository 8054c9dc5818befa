/*
 * Copies a worker's pipe to the host's standard error in chunks of up to 64 KiB, on a detached
 * thread that start() launches. That thread alone reads, writes and closes the pipe. Other threads
 * learn of its progress through the fields under mutex_, and changed_ wakes them after each chunk
 * and at the end.
 */
#include "host/worker/StandardErrorRelay.h"

#include <thread>
#include <vector>

namespace {

// A write that takes longer is held up by the host's reader: the worker's time then is its.
constexpr auto kSlowWrite = std::chrono::milliseconds(10);

// Opened as the program starts, on its main thread.
const HANDLE gMainThread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());

}  // namespace

std::shared_ptr<StandardErrorRelay> StandardErrorRelay::start(HANDLE from) {
  std::shared_ptr<StandardErrorRelay> relay(new StandardErrorRelay(from));
  std::thread([relay] { relay->relay(); }).detach();
  return relay;
}

bool StandardErrorRelay::readSome(char* buffer, DWORD size, DWORD& got) {
  OVERLAPPED reading{};
  reading.hEvent = readDone_;
  bool read = reading.hEvent != nullptr && (ReadFile(from_, buffer, size, nullptr, &reading) ||
                                            GetLastError() == ERROR_IO_PENDING);
  if (read) {
    // The read's event comes first: when both are signalled, the wait reports the lower index, so
    // bytes that have arrived are still relayed.
    const HANDLE ends[] = {reading.hEvent, gMainThread};
    if (WaitForMultipleObjects(gMainThread != nullptr ? 2 : 1, ends, FALSE, INFINITE) !=
        WAIT_OBJECT_0)
      CancelIoEx(from_, &reading);
    // Waits even after a cancel, since the system may use `reading` and `buffer` until the read
    // has completed.
    read = GetOverlappedResult(from_, &reading, &got, TRUE);
  }
  return read;
}

void StandardErrorRelay::relay() {
  const HANDLE to = GetStdHandle(STD_ERROR_HANDLE);
  std::vector<char> buffer(64 << 10);
  DWORD got = 0;
  while (readSome(buffer.data(), static_cast<DWORD>(buffer.size()), got)) {
    {
      std::lock_guard lock(mutex_);
      writing_ = true;
      writingSince_ = std::chrono::steady_clock::now();
    }
    // Where the host's standard error takes nothing more, the rest is dropped: the worker never
    // waits on it.
    DWORD written = 0;
    for (DWORD at = 0;
         at < got && WriteFile(to, buffer.data() + at, got - at, &written, nullptr) && written > 0;
         at += written) {
    }
    {
      std::lock_guard lock(mutex_);
      writing_ = false;
      ++writes_;
    }
    changed_.notify_all();
  }
  CloseHandle(from_);
  if (readDone_ != nullptr) CloseHandle(readDone_);
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool StandardErrorRelay::waitedForSlowWrite() {
  std::unique_lock lock(mutex_);
  if (!writing_) return false;
  const std::uint64_t write = writes_;
  const auto since = writingSince_;
  // Compares the count, not writing_, which the next chunk may have set again before this thread
  // wakes: from 4, any later count will do.
  changed_.wait(lock, [&] { return writes_ != write; });
  // Counts from the write's start, not from this call: 6 ms before it and 7 ms waiting make 13,
  // which is slow.
  return std::chrono::steady_clock::now() - since > kSlowWrite;
}

void StandardErrorRelay::awaitEnd(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return ended_; });
}

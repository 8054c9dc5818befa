#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread of its own that paints and encodes frames, so that the thread answering the page and
// the API never waits for a picture. Jobs run one at a time, in the order given.
class FramePainter {
 public:
  FramePainter();
  // Lets the job in hand finish, drops the others, and waits for the thread.
  ~FramePainter();
  FramePainter(const FramePainter&) = delete;
  FramePainter& operator=(const FramePainter&) = delete;

  void post(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  std::thread thread_;  // last: it starts once the rest is ready
};

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread of its own for work that the thread answering the page and the API must never wait
// for: painting and encoding pictures, or everything that waits on the module's worker. Jobs run
// one at a time, in the order given.
class JobThread {
 public:
  JobThread();
  // Lets the job in hand finish, drops the others, and waits for the thread.
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  void post(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  std::thread thread_;  // last: it starts once the rest is ready
};

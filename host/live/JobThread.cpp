/*
 * Callers queue jobs under a mutex, and one thread takes them out and runs them.
 */
#include "host/live/JobThread.h"

JobThread::JobThread() : thread_([this] { work(); }) {}

JobThread::~JobThread() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    jobs_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

void JobThread::post(std::function<void()> job) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void JobThread::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      // The destructor has emptied the queue, so front() must not be reached.
      if (ending_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Run unlocked, so post() need not wait for it and a job may itself post.
    job();
  }
}

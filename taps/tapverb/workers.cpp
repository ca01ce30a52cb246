/*
 * Hands out the task indices of a batch one at a time from next_, under mutex_, and runs each task
 * unlocked. run() publishes a batch and raises batch_; threads waiting in serve() notice the new
 * number and enter work(), where the caller joins as worker 0. One set of fields describes the
 * batch, so calls of run() must not overlap.
 */
#include "taps/tapverb/workers.h"

namespace tapverb {

Workers::Workers(int threads) {
  try {
    for (int w = 1; w < threads; ++w) threads_.emplace_back([this, w] { serve(w); });
  } catch (...) {
    // The threads already started must end before the exception leaves.
    stop();
    throw;
  }
}

Workers::~Workers() { stop(); }

void Workers::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void Workers::work(int worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (next_ < count_) {
    const std::size_t i = next_++;
    ++started_;
    lock.unlock();
    std::exception_ptr error;
    try {
      (*task_)(i, worker);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error) {
      if (!error_) error_ = error;
      next_ = count_;  // the batch has failed: start no further task
    }
    ++finished_;
  }
  if (finished_ == started_) done_.notify_all();
}

void Workers::serve(int worker) {
  unsigned seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || batch_ != seen; });
    if (stop_) return;
    seen = batch_;
    lock.unlock();
    work(worker);
    lock.lock();
  }
}

void Workers::run(std::size_t count, const Task& task) {
  if (count == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    started_ = 0;
    finished_ = 0;
    error_ = nullptr;
    ++batch_;
  }
  if (!threads_.empty() && count > 1) wake_.notify_all();
  work(0);
  std::unique_lock<std::mutex> lock(mutex_);
  // Compares with started_, not count_: after a failure next_ jumps to count_ and the remaining
  // tasks never start. Waiting for the started ones keeps `task` alive while threads still call
  // it.
  done_.wait(lock, [&] { return next_ >= count_ && finished_ == started_; });
  if (error_) std::rethrow_exception(error_);
}

}  // namespace tapverb

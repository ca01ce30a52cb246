#pragma once
// A few threads that run the tasks of one batch together: `run(n, task)`
// calls task(i, worker) for every i below n, spread over the threads and the
// caller, and returns once all are done. `worker` (0 to threads() - 1) names
// the buffers a task may use, since no two tasks run on one worker at once.
// An exception thrown by a task comes back out of `run`.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tapverb {

class Workers {
 public:
  using Task = std::function<void(std::size_t task, int worker)>;

  // `threads` counts the caller: 1 starts no thread at all.
  explicit Workers(int threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int threads() const { return int(threads_.size()) + 1; }
  void run(std::size_t count, const Task& task);

 private:
  void stop();
  void serve(int worker);
  void work(int worker);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const Task* task_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t started_ = 0;
  std::size_t finished_ = 0;
  unsigned batch_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
};

}  // namespace tapverb

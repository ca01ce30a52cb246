#pragma once
// A small persistent pool of threads that share out one range of samples
// at a time. The caller's thread takes part, so a pool of one thread runs
// everything in the caller. Work on a range must not depend on how the
// range is cut into pieces: the renderer's per-sample work is a pure
// function of the sample's inputs, so any number of threads gives the same
// bits.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace synth {

// All the cores the machine offers, at least 1.
int all_cores();

class Workers {
 public:
  using Task = std::function<void(int begin, int end)>;

  // `threads` in all, the caller's included; 0 or less means all_cores().
  explicit Workers(int threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int threads() const { return int(pool_.size()) + 1; }

  // Hands [0, count) to the pool in pieces of `grain` (the last one may be
  // shorter) and returns at once; the caller may do other work before `finish`. At
  // most one task is under way.
  void start(int count, Task task, int grain = 256);
  // Takes pieces in the caller's thread until none is left, then waits for
  // the pieces still running.
  void finish();
  void run(int count, Task task, int grain = 256) {
    start(count, std::move(task), grain);
    finish();
  }

 private:
  void serve();
  // Wakes one more sleeping thread, if the task still wants one.
  void wake_one();
  // Runs one piece if one is left; called and returning with the lock held.
  bool run_piece(std::unique_lock<std::mutex>& lock);

  std::vector<std::thread> pool_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  Task task_;
  int count_ = 0;
  int pieces_ = 0;
  int next_ = 0;
  int wakes_ = 0;  // threads still to be woken for the task
  std::atomic<int> finished_{0};
  // Counts the tasks started; a worker that saw the last one spins a
  // little before it sleeps, since the next task usually follows within
  // a fraction of a millisecond and a wake-up from sleep costs about as much.
  std::atomic<unsigned> generation_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace synth

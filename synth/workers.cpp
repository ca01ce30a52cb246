#include "synth/workers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>

namespace synth {

namespace {

// How long an idle thread keeps looking for the next task before it sleeps.
constexpr std::chrono::microseconds kSpin{100};

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until `done` holds or kSpin has passed; answers whether it holds.
template <class Done>
bool spin_until(Done done) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    for (int i = 0; i < 16; ++i) relax();
  }
  return true;
}

}  // namespace

int all_cores() { return std::max(1, int(std::thread::hardware_concurrency())); }

Workers::Workers(int threads) {
  const int n = threads > 0 ? threads : all_cores();
  // A system that refuses further threads leaves the work to fewer.
  try {
    for (int i = 1; i < n; ++i) pool_.emplace_back([this] { serve(); });
  } catch (const std::system_error&) {
  }
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : pool_) t.join();
}

void Workers::start(int count, Task task, int grain) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
    count_ = std::max(count, 0);
    const int size = std::max(grain, 1);
    pieces_ = int((std::int64_t(count_) + size - 1) / size);
    next_ = 0;
    finished_ = 0;
    // The caller takes a piece too; waking more threads than there are
    // pieces would only have them find nothing to do.
    wakes_ = std::min(pieces_, threads()) - 1;
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_one();
}

void Workers::wake_one() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (wakes_ <= 0) return;
    --wakes_;
  }
  wake_.notify_one();
}

void Workers::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (run_piece(lock)) {
  }
  if (finished_ == pieces_) return;
  lock.unlock();
  spin_until([this] { return finished_.load(std::memory_order_acquire) == pieces_; });
  lock.lock();
  done_.wait(lock, [this] { return finished_ == pieces_; });
}

bool Workers::run_piece(std::unique_lock<std::mutex>& lock) {
  if (next_ >= pieces_) return false;
  const int piece = next_++;
  const int begin = int(std::int64_t(count_) * piece / pieces_);
  const int end = int(std::int64_t(count_) * (piece + 1) / pieces_);
  lock.unlock();
  task_(begin, end);
  lock.lock();
  if (++finished_ == pieces_) done_.notify_all();
  return true;
}

void Workers::serve() {
  unsigned seen = 0;
  // Only a thread that found work in the last task looks out for the next
  // one before it sleeps: the others would only take cores from threads
  // that have work.
  bool worked = false;
  for (;;) {
    const auto posted = [&] { return stop_ || generation_.load(std::memory_order_acquire) != seen; };
    if (worked) spin_until(posted);
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, posted);
    if (stop_) return;
    seen = generation_.load(std::memory_order_relaxed);
    worked = false;
    // Each thread that wakes wakes the next, so that the caller makes one
    // wake-up call per task, not one per thread.
    if (next_ < pieces_) {
      lock.unlock();
      wake_one();
      lock.lock();
    }
    while (run_piece(lock)) worked = true;
  }
}

}  // namespace synth

#include "synth/workers.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace synth {

namespace {

// Pieces per thread: a few, so that a thread held up by the system does
// not hold up the whole range.
constexpr int kPiecesPerThread = 4;
// Pieces shorter than this cost more to hand out than they save.
constexpr int kSmallestPiece = 256;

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

void Workers::start(int count, Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
    count_ = std::max(count, 0);
    const int most = std::max(1, count_ / kSmallestPiece);
    pieces_ = count_ == 0 ? 0 : std::min(threads() * kPiecesPerThread, most);
    next_ = 0;
    finished_ = 0;
  }
  wake_.notify_all();
}

void Workers::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (run_piece(lock)) {
  }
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
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || next_ < pieces_; });
    if (stop_) return;
    run_piece(lock);
  }
}

}  // namespace synth

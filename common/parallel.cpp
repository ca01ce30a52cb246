#include "common/parallel.h"

#include <algorithm>
#include <system_error>

#include "common/cores.h"

namespace parallel {

Workers::Workers(int threads) {
  const int usable = cores::usable();
  const int wanted = threads <= 0 ? usable : std::min(threads, usable);
  threads_.reserve(std::size_t(wanted - 1));
  for (int seat = 1; seat < wanted; ++seat) {
    try {
      threads_.emplace_back([this, seat] { serve(seat); });
    } catch (const std::system_error&) {
      break;  // the threads made so far share the work
    }
  }
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::parallel_for(int pieces, const Piece& piece) {
  if (pieces <= 0) return;
  if (threads_.empty()) {
    for (int p = 0; p < pieces; ++p) piece(p, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    piece_ = &piece;
    pieces_ = pieces;
    next_ = 0;
    error_ = nullptr;
    ++loop_;
  }
  work_.notify_all();
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    lock.unlock();
    take_pieces(0);
    lock.lock();
    ended_.wait(lock, [this] { return next_ >= pieces_ && running_ == 0; });
    piece_ = nullptr;
    error = error_;
    error_ = nullptr;
  }
  if (error) std::rethrow_exception(error);
}

void Workers::parallel_for(int pieces, const std::function<void(int piece)>& piece) {
  parallel_for(pieces, Piece([&piece](int p, int) { piece(p); }));
}

void Workers::take_pieces(int seat) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (piece_ != nullptr && next_ < pieces_) {
    const int p = next_++;
    ++running_;
    const Piece& run = *piece_;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      run(p, seat);
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    --running_;
    if (thrown) {
      if (!error_) error_ = thrown;
      next_ = pieces_;  // no further piece starts
    }
  }
  if (running_ == 0) ended_.notify_all();
}

void Workers::serve(int seat) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return stop_ || (loop_ != seen && piece_ != nullptr); });
      if (stop_) return;
      seen = loop_;
    }
    take_pieces(seat);
  }
}

void parallel_for(int threads, int pieces, const Piece& piece) {
  Workers workers(std::min(threads, std::max(pieces, 1)));
  workers.parallel_for(pieces, piece);
}

}  // namespace parallel

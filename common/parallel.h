#pragma once
// The suite's one way to run work in parallel: a set of worker threads and a
// `parallel_for` that shares the pieces of one loop among them and returns
// only when every piece has ended.
//
// Pieces must not wait on one another. Work in stages runs as successive
// loops (transform every block, then multiply, then transform back), so what
// is done at any moment can be read from the code's order alone. A piece
// that throws stops the loop: no further piece starts, the pieces already
// running end, and the first exception comes out of `parallel_for` in the
// caller's thread.
//
// Idle threads sleep on a condition variable; nothing spins.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace parallel {

// Runs piece `piece` of a loop on seat `seat`, from 0 to threads() - 1, the
// caller's being 0. No two pieces run on one seat at once, so a seat may
// name the buffers a piece works in.
using Piece = std::function<void(int piece, int seat)>;

class Workers {
 public:
  // `threads` in all, the caller's included, at most the cores the process
  // may use (cores::usable()); 0 or less means all of those. Where the
  // system refuses a thread, the work is shared among fewer.
  explicit Workers(int threads = 0);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int threads() const { return int(threads_.size()) + 1; }

  // Runs pieces [0, pieces), handed out in that order, and returns when all
  // have ended; rethrows the first exception a piece threw.
  void parallel_for(int pieces, const Piece& piece);
  void parallel_for(int pieces, const std::function<void(int piece)>& piece);

 private:
  void serve(int seat);
  // Takes pieces of the current loop until none is left.
  void take_pieces(int seat);

  std::mutex mutex_;
  std::condition_variable work_;   // a loop began, or the workers stop
  std::condition_variable ended_;  // the last running piece ended
  const Piece* piece_ = nullptr;
  int pieces_ = 0;
  int next_ = 0;
  int running_ = 0;
  std::uint64_t loop_ = 0;  // counts the loops begun
  bool stop_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

// Runs one loop on a set of `threads` made for it.
void parallel_for(int threads, int pieces, const Piece& piece);

}  // namespace parallel

#include "common/pool.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "common/cores.h"

namespace pool {

namespace {

// The low half of a ticket that hands out no piece.
constexpr std::uint64_t kClosed = 0xFFFFFFFFu;

// How long an idle thread keeps looking for the next task before it sleeps:
// long enough to span the caller's own work between two tasks of the voice
// renderer (its filters, pitch phases and LFO phases of a chunk).
constexpr std::chrono::microseconds kSpin{300};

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

namespace {

// Room for the pieces' deepest calls (the library's stream reads and maths)
// many times over.
constexpr std::size_t kStackBytes = std::size_t(1) << 20;

std::size_t page_bytes() { return std::size_t(sysconf(_SC_PAGESIZE)); }

}  // namespace

Pool::Stacks::Stacks(int count) {
  if (count <= 0) return;
  const std::size_t each = page_bytes() + kStackBytes;
  void* map = mmap(nullptr, each * std::size_t(count), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (map == MAP_FAILED) return;
  map_ = map;
  bytes_ = each * std::size_t(count);
  // The stacks grow down, each onto a page that faults, not onto the stack
  // below it. This happens before any pool thread runs, so that no other
  // core has to hear of it.
  for (int i = 0; i < count; ++i) {
    if (mprotect(static_cast<char*>(map_) + each * std::size_t(i), page_bytes(), PROT_NONE) != 0)
      break;
    count_ = i + 1;
  }
}

Pool::Stacks::~Stacks() {
  if (map_ != nullptr) munmap(map_, bytes_);
}

void* Pool::Stacks::base(int i) const {
  return static_cast<char*>(map_) + (page_bytes() + kStackBytes) * std::size_t(i) + page_bytes();
}

std::size_t Pool::Stacks::size() { return kStackBytes; }

Pool::Pool(int threads) : stacks_((threads > 0 ? threads : cores::usable()) - 1) {
  // A system that refuses further threads leaves the work to fewer.
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  pool_.reserve(std::size_t(stacks_.count()));
  seats_.reserve(std::size_t(stacks_.count()));
  for (int i = 0; i < stacks_.count(); ++i) {
    pthread_t thread;
    seats_.push_back(Seat{this, i + 1});
    if (pthread_attr_setstack(&attr, stacks_.base(i), Stacks::size()) != 0 ||
        pthread_create(&thread, &attr, serve_thread, &seats_.back()) != 0)
      break;
    pool_.push_back(thread);
  }
  pthread_attr_destroy(&attr);
}

void* Pool::serve_thread(void* seat) {
  const Seat& s = *static_cast<const Seat*>(seat);
  s.pool->serve(s.index);
  return nullptr;
}

Pool::~Pool() {
  stop_.store(true);
  generation_.fetch_add(1);
  generation_.notify_all();
  for (pthread_t thread : pool_) pthread_join(thread, nullptr);
}

void Pool::take(Task task, SeatTask seat_task) {
  const std::uint64_t generation = generation_.load(std::memory_order_relaxed) + 1;
  // Closed first: a thread that still holds the last task's ticket must
  // not take a piece once the count of pieces has changed.
  ticket_.store(generation << 32 | kClosed);
  task_ = std::move(task);
  seat_task_ = std::move(seat_task);
}

void Pool::start(int pieces, Task task, int most) {
  take(std::move(task), nullptr);
  post(pieces, helpers(pieces, most, true));
}

void Pool::start(int pieces, SeatTask task, int most) {
  take(nullptr, std::move(task));
  post(pieces, helpers(pieces, most, true));
}

void Pool::hand_over(int pieces, Task task) {
  take(std::move(task), nullptr);
  post(pieces, helpers(pieces, 0, false));
}

void Pool::hand_over(int pieces, SeatTask task) {
  take(nullptr, std::move(task));
  post(pieces, helpers(pieces, 0, false));
}

int Pool::helpers(int pieces, int most, bool caller_takes_part) const {
  const int n = std::max(pieces, 0);
  // Waking more threads than there are pieces would only have them find
  // nothing to do, and the caller takes a piece too if it takes part.
  if (!caller_takes_part) return std::min(n, threads() - 1);
  const int wanted = most > 0 ? std::min(most, threads()) : threads();
  return std::min(n, wanted) - 1;
}

void Pool::post(int pieces, int helpers) {
  const std::uint64_t generation = generation_.load(std::memory_order_relaxed) + 1;
  error_ = nullptr;
  failed_.store(false, std::memory_order_relaxed);
  pieces_.store(std::max(pieces, 0));
  finished_.store(0, std::memory_order_relaxed);
  helpers_.store(helpers, std::memory_order_relaxed);
  wakes_.store(helpers_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  ticket_.store(generation << 32);
  // A thread going to sleep on the last generation finds this one instead,
  // or is woken by the wake-up.
  generation_.store(std::uint32_t(generation));
  wake_one();
}

void Pool::wake_one() {
  // Threads still looking out for a task take it without a wake-up call,
  // which costs the caller far more than a piece. The count may be a
  // little off; the caller runs whatever pieces nobody takes.
  if (awake_.load(std::memory_order_relaxed) >= helpers_.load(std::memory_order_relaxed)) return;
  if (wakes_.fetch_sub(1, std::memory_order_relaxed) > 0) generation_.notify_one();
}

bool Pool::take(std::uint32_t generation, int& piece) {
  // Sequentially consistent, as are the stores of `start`: a count of
  // pieces read here from a later task means a ticket that has moved on,
  // and the exchange fails.
  std::uint64_t ticket = ticket_.load();
  for (;;) {
    if (std::uint32_t(ticket >> 32) != generation) return false;
    const std::uint32_t next = std::uint32_t(ticket);
    if (next >= std::uint32_t(pieces_.load())) return false;
    if (ticket_.compare_exchange_weak(ticket, ticket + 1)) {
      piece = int(next);
      return true;
    }
  }
}

void Pool::run_piece(int piece, int seat) {
  // The pieces of a failed task are still taken and counted, only not run.
  if (failed_.load(std::memory_order_relaxed)) return;
  try {
    if (task_) {
      task_(piece);
    } else {
      seat_task_(piece, seat);
    }
  } catch (...) {
    // The first failure is kept; a failed task starts no further piece.
    if (!failed_.exchange(true)) error_ = std::current_exception();
  }
}

bool Pool::run_pieces(std::uint32_t generation, int seat) {
  bool ran = false;
  int piece = 0;
  while (take(generation, piece)) {
    run_piece(piece, seat);
    ran = true;
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 ==
        pieces_.load(std::memory_order_relaxed))
      finished_.notify_one();
  }
  return ran;
}

void Pool::finish() {
  const std::uint32_t generation = generation_.load(std::memory_order_relaxed);
  run_pieces(generation, 0);
  wait_finished();
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void Pool::wait_finished() {
  const auto done = [this] {
    return finished_.load(std::memory_order_acquire) == pieces_.load(std::memory_order_relaxed);
  };
  if (spin_until(done)) return;
  // Asleep until the count moves on from what it was at the last look: the
  // thread that finishes the last piece wakes the caller.
  for (int seen = finished_.load(std::memory_order_acquire);
       seen != pieces_.load(std::memory_order_relaxed);
       seen = finished_.load(std::memory_order_acquire))
    finished_.wait(seen, std::memory_order_acquire);
}

void Pool::serve(int seat) {
  awake_.fetch_add(1, std::memory_order_relaxed);
  std::uint32_t seen = 0;
  // Only a thread that found work in the last task looks out for the next
  // one before it sleeps: the others would only take cores from threads
  // that have work.
  bool worked = false;
  const auto posted = [&] { return generation_.load(std::memory_order_acquire) != seen; };
  for (;;) {
    if (!(worked && spin_until(posted))) {
      awake_.fetch_sub(1, std::memory_order_relaxed);
      generation_.wait(seen, std::memory_order_acquire);
      awake_.fetch_add(1, std::memory_order_relaxed);
    }
    seen = generation_.load(std::memory_order_acquire);
    // The stop is stored before the generation moves on, so a thread that
    // sees the last generation sees the stop too, and never sleeps on it.
    if (stop_.load(std::memory_order_relaxed)) return;
    // Each thread that wakes wakes two more, so that the caller makes one
    // wake-up call per task, not one per thread, and the last thread is up
    // after four wake-ups in turn, not fourteen: a wake-up takes tens of
    // microseconds to reach its thread.
    wake_one();
    wake_one();
    worked = run_pieces(seen, seat);
  }
}

}  // namespace pool

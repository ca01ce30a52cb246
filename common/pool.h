#pragma once
// The suite's pool of worker threads: a small persistent pool that shares
// out the pieces of one task at a time. The caller's thread takes part, so
// a pool of one thread runs everything in the caller. Pieces run in any
// order and on any thread; a task whose pieces are pure functions of their
// inputs (as the voice renderer's are) gives the same bits on any number
// of threads.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include <pthread.h>

namespace pool {

class Pool {
 public:
  // Runs piece `piece` of the task.
  using Task = std::function<void(int piece)>;
  // Runs piece `piece` on seat `seat` (0 to threads() - 1, the caller's
  // being 0): no two pieces run on one seat at once, so a seat may name
  // the buffers a piece works in.
  using SeatTask = std::function<void(int piece, int seat)>;

  // `threads` in all, the caller's included; 0 or less means all the cores
  // the process may use (cores::usable()). A system that refuses further
  // threads leaves the work to fewer.
  explicit Pool(int threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int threads() const { return int(pool_.size()) + 1; }

  // Hands pieces [0, pieces) to the pool, in that order, and returns at
  // once; the caller may do other work before `finish`. At most one task
  // is under way. `most` (if above 0) caps the threads woken for it, the
  // caller's included.
  void start(int pieces, Task task, int most = 0);
  void start(int pieces, SeatTask task, int most = 0);
  // As `start`, for a caller busy with work of its own until `finish`: a
  // pool thread is woken for every piece, as far as the pool has them.
  void hand_over(int pieces, Task task);
  void hand_over(int pieces, SeatTask task);
  // Takes pieces in the caller's thread until none is left, then waits for
  // the pieces still running. A piece that throws stops the task: no
  // further piece starts, and the first exception comes out of `finish`.
  void finish();
  void run(int pieces, Task task) {
    start(pieces, std::move(task));
    finish();
  }
  void run(int pieces, SeatTask task) {
    start(pieces, std::move(task));
    finish();
  }

 private:
  void serve(int seat);
  // Closes the last task's tickets and holds the new task (one of the two).
  void take(Task task, SeatTask seat_task);
  void post(int pieces, int helpers);
  // Pool threads to wake for a task of `pieces` (`most` as for `start`),
  // when the caller takes part or not.
  int helpers(int pieces, int most, bool caller_takes_part) const;
  // Wakes one more sleeping thread, if the task still wants one.
  void wake_one();
  // Takes the next piece of the task of `generation`, if one is left.
  bool take(std::uint32_t generation, int& piece);
  // Runs the pieces of the task of `generation` until none is left;
  // answers whether it ran any.
  bool run_pieces(std::uint32_t generation, int seat);
  void run_piece(int piece, int seat);
  void wait_finished();

  // The pool threads run on stacks of the pool's own, one mapping for all
  // of them. A thread on a stack the system made gives its pages back when
  // it ends, and each time every core the process runs on must drop them
  // from its address cache: on a virtual machine the interrupts for
  // fourteen threads cost more than a short render.
  class Stacks {
   public:
    explicit Stacks(int count);
    ~Stacks();
    Stacks(const Stacks&) = delete;
    Stacks& operator=(const Stacks&) = delete;
    int count() const { return count_; }
    // The lowest address of stack `i` and its length, above a guard page.
    void* base(int i) const;
    static std::size_t size();

   private:
    void* map_ = nullptr;
    std::size_t bytes_ = 0;
    int count_ = 0;
  };

  struct Seat {
    Pool* pool;
    int index;
  };
  static void* serve_thread(void* seat);

  Stacks stacks_;
  std::vector<Seat> seats_;
  std::vector<pthread_t> pool_;
  // No lock anywhere: the pieces are handed out through the ticket, and
  // threads sleep and wake on the generation and the count of finished
  // pieces themselves (atomic waits). A condition variable's signal can
  // wait for the threads it wakes to run, and on a virtual machine that
  // cost near a millisecond a wake-up.
  // One of the two is set.
  Task task_;
  SeatTask seat_task_;
  std::exception_ptr error_;  // the first a piece of the task threw
  std::atomic<bool> failed_{false};
  std::atomic<int> pieces_{0};
  // The task's generation in the high half and its next piece in the low
  // half: a thread still looking at a finished task cannot take a piece of
  // the next one.
  std::atomic<std::uint64_t> ticket_{0};
  std::atomic<int> helpers_{0};  // pool threads the task wants
  std::atomic<int> wakes_{0};    // wake-up calls still allowed for the task
  std::atomic<int> awake_{0};    // pool threads working or looking out for a task
  std::atomic<int> finished_{0};
  // Counts the tasks started; a worker that saw the last one spins a
  // little before it sleeps, since the next task usually follows within
  // a fraction of a millisecond and a wake-up from sleep costs more.
  std::atomic<std::uint32_t> generation_{0};
  std::atomic<bool> stop_{false};
};

// Cutting `count` items into pieces of `grain` (the last one shorter).
struct Cut {
  int count;
  int grain;
  int pieces() const { return count <= 0 ? 0 : int((std::int64_t(count) + grain - 1) / grain); }
  int begin(int piece) const { return piece * grain; }
  int end(int piece) const { return std::min(count, (piece + 1) * grain); }
};

}  // namespace pool

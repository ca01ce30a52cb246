#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <stdexcept>
#include <vector>

#include "common/cores.h"

namespace {

TEST(ParallelFor, RunsEveryPieceOnceOnSeatsInRange) {
  parallel::Workers workers(4);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::atomic<int>> runs(97);
    std::atomic<bool> seats_in_range{true};
    workers.parallel_for(97, [&](int p, int seat) {
      runs[std::size_t(p)]++;
      if (seat < 0 || seat >= workers.threads()) seats_in_range = false;
    });
    for (auto& r : runs) ASSERT_EQ(r.load(), 1);
    ASSERT_TRUE(seats_in_range);
  }
}

TEST(ParallelFor, NeverMoreThreadsThanUsableCores) {
  parallel::Workers workers(cores::usable() + 16);
  EXPECT_EQ(workers.threads(), cores::usable());
}

TEST(ParallelFor, NoTwoPiecesShareASeatAtOnce) {
  parallel::Workers workers(4);
  std::vector<std::atomic<int>> busy(std::size_t(workers.threads()));
  std::atomic<bool> shared{false};
  workers.parallel_for(400, [&](int, int seat) {
    if (busy[std::size_t(seat)]++ != 0) shared = true;
    std::this_thread::yield();
    busy[std::size_t(seat)]--;
  });
  EXPECT_FALSE(shared);
}

// A piece that throws ends the loop promptly, hands its exception to the
// caller, and leaves the workers fit for the next loop.
TEST(ParallelFor, APieceThatThrowsEndsTheLoopInTheCaller) {
  parallel::Workers workers(4);
  for (int thrower : {0, 1, 500, 999}) {
    std::atomic<int> ran{0};
    auto loop = std::async(std::launch::async, [&] {
      workers.parallel_for(1000, [&](int p) {
        ran++;
        if (p == thrower) throw std::runtime_error("piece failed");
        // The pieces after the thrower are long beside the unwinding of its
        // exception, which sanitizers slow, so a seat can start few of them
        // before the loop stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(p > thrower ? 20 : 1));
      });
    });
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the loop hangs";
    EXPECT_THROW(loop.get(), std::runtime_error);
    EXPECT_LE(ran.load(), thrower + 1 + 2 * workers.threads()) << thrower;
  }
  std::atomic<int> after{0};
  workers.parallel_for(10, [&](int) { after++; });
  EXPECT_EQ(after.load(), 10);
}

TEST(ParallelFor, OneThreadRunsInTheCallerInOrder) {
  parallel::Workers workers(1);
  std::vector<int> order;
  workers.parallel_for(5, [&](int p, int seat) {
    EXPECT_EQ(seat, 0);
    order.push_back(p);
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace

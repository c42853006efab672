#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <future>
#include <latch>

#include "http/work_pool.hpp"

namespace zel::http {
namespace {

TEST(WorkPool, PostedWorkRunsAndMayHoldWhatOnlyMoves) {
  WorkPool pool(2);
  std::promise<int> done;
  auto value = std::make_unique<int>(7);
  pool.post([&done, value = std::move(value)] { done.set_value(*value); });
  EXPECT_EQ(done.get_future().get(), 7);
  EXPECT_EQ(pool.started_threads(), 1u);
}

// Work that waits holds its thread: a burst of it fills the pool to its maximum and no further,
// and the rest runs as threads come free.
TEST(WorkPool, ABurstStartsThreadsUpToTheMaximumOnly) {
  constexpr std::size_t kMax = 3;
  constexpr int kBurst = 4 * static_cast<int>(kMax);
  WorkPool pool(kMax);
  std::latch all_running(kMax);
  std::promise<void> release;
  const auto released = release.get_future().share();
  std::atomic<int> started = 0, running = 0, most = 0, finished = 0;
  std::promise<void> all_finished;
  for (int i = 0; i < kBurst; ++i) {
    pool.post([&, released] {
      const int now = ++running;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      if (++started <= static_cast<int>(kMax)) all_running.count_down();
      released.wait();
      --running;
      if (++finished == kBurst) all_finished.set_value();
    });
  }
  all_running.wait();
  EXPECT_EQ(pool.started_threads(), kMax);
  release.set_value();
  all_finished.get_future().wait();
  EXPECT_EQ(pool.started_threads(), kMax);
  EXPECT_EQ(most.load(), static_cast<int>(kMax));
}

TEST(WorkPool, JoinRunsWhatIsQueuedAndWhatItPosts) {
  WorkPool pool(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> ran = 0;
  pool.post([released] { released.wait(); });
  pool.post([&] {
    ++ran;
    pool.post([&] { ++ran; });
  });
  std::thread joiner([&] { pool.join(); });
  release.set_value();
  joiner.join();
  EXPECT_EQ(ran.load(), 2);
}

// Readers must yield their core at once to a waking I/O thread; the other pools' threads keep
// the policy of the thread that starts them.
TEST(WorkPool, OnlyABackgroundPoolRunsItsThreadsAtIdlePolicy) {
  const struct {
    WorkPool::Priority priority;
    int policy;
  } cases[] = {{WorkPool::Priority::Normal, ::sched_getscheduler(0)}, {WorkPool::Priority::Background, SCHED_IDLE}};
  for (const auto& c : cases) {
    WorkPool pool(1, c.priority);
    std::promise<int> policy;
    pool.post([&policy] { policy.set_value(::sched_getscheduler(0)); });
    EXPECT_EQ(policy.get_future().get(), c.policy);
  }
}

}  // namespace
}  // namespace zel::http

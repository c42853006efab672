#include <gtest/gtest.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "common/thread_level.hpp"
#include "common/work_weight.hpp"
#include "http/work_pool.hpp"
#include "support/thread_policy.hpp"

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

// Work posted behind a thread held busy, then let go: the order in which it runs.
TEST(WorkPool, LightWorkIsTakenBeforeHeavyWorkUntilThatWasPassedTheMostTimes) {
  WorkPool pool(1);
  std::promise<void> release;
  std::promise<void> held;
  pool.post([&, released = release.get_future().share()] {
    held.set_value();
    released.wait();
  });
  held.get_future().wait();
  std::vector<std::size_t> order;
  std::vector<Weight> weights;
  const auto post = [&](std::size_t place, Weight weight) {
    pool.post(weight, [&, place] {
      order.push_back(place);
      weights.push_back(current_weight());
    });
  };
  post(0, Weight::Heavy);
  for (std::size_t place = 1; place <= kMostPasses + 1; ++place) post(place, Weight::Light);
  release.set_value();
  pool.join();
  std::vector<std::size_t> expected;
  for (std::size_t place = 1; place <= kMostPasses; ++place) expected.push_back(place);
  expected.push_back(0);
  expected.push_back(kMostPasses + 1);
  EXPECT_EQ(order, expected);
  // Each ran with its own weight.
  std::vector<Weight> expected_weights(order.size(), Weight::Light);
  expected_weights[kMostPasses] = Weight::Heavy;
  EXPECT_EQ(weights, expected_weights);
}

// With its threads for heavy work taken, the pool starts another for light work, and heavy
// work waits for the threads that run heavy work.
TEST(WorkPool, HeavyWorkLeavesAThreadToLightWork) {
  WorkPool pool(2, 1);
  std::promise<void> release;
  std::promise<void> heavy_running;
  pool.post(Weight::Heavy, [&, released = release.get_future().share()] {
    heavy_running.set_value();
    released.wait();
  });
  heavy_running.get_future().wait();
  std::atomic<bool> second_heavy_ran = false;
  pool.post(Weight::Heavy, [&] { second_heavy_ran = true; });
  EXPECT_EQ(pool.started_threads(), 1u);
  std::promise<void> light_ran;
  pool.post(Weight::Light, [&] { light_ran.set_value(); });
  EXPECT_EQ(pool.started_threads(), 2u);
  light_ran.get_future().wait();
  EXPECT_FALSE(second_heavy_ran.load());
  release.set_value();
  pool.join();
  EXPECT_TRUE(second_heavy_ran.load());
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

// The locks a reader shares with the I/O threads are taken at the ordinary level: held by an
// idle-policy thread that the kernel keeps off a busy core, they would stop the I/O threads.
TEST(WorkPool, ABackgroundThreadHandsItsResultOverAtTheOrdinaryLevel) {
  const int ordinary = ::sched_getscheduler(0);
  {
    const Foreground outside;  // not in a background pool: nothing changes
    EXPECT_EQ(::sched_getscheduler(0), ordinary);
  }
  WorkPool pool(1, WorkPool::Priority::Background);
  std::promise<std::array<int, 3>> policies;
  pool.post([&] {
    const int during_work = ::sched_getscheduler(0);
    int handing_over = 0;
    {
      const Foreground raised;
      handing_over = ::sched_getscheduler(0);
    }
    policies.set_value({during_work, handing_over, ::sched_getscheduler(0)});
  });
  const auto seen = policies.get_future().get();
  EXPECT_EQ(seen[0], SCHED_IDLE);
  EXPECT_EQ(seen[2], SCHED_IDLE);
  EXPECT_EQ(seen[1], test::may_leave_the_idle_policy() ? ordinary : SCHED_IDLE);
}

}  // namespace
}  // namespace zel::http

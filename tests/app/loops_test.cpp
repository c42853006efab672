#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/loops.hpp"
#include "support/log_capture.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The start time of every pass of one loop, with a way to wait for a number of them.
class PassLog {
 public:
  void record() {
    std::lock_guard lock(mutex_);
    starts_.push_back(Steady::now());
    changed_.notify_all();
  }
  // Waits, generously, until `count` passes have started.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return starts_.size() >= count; });
  }
  std::vector<Steady::time_point> starts() {
    std::lock_guard lock(mutex_);
    return starts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Steady::time_point> starts_;
};

LoopSpec counting(const char* name, Steady::duration period, PassLog& log, bool skip_first = false) {
  return {name, period, skip_first, [&log](const AppState&) { log.record(); }};
}

TEST(Loops, TheFirstTickComesAtOnceUnlessTheLoopSkipsIt) {
  PassLog at_once;
  PassLog skipping;
  {
    Runtime runtime(1, 2);
    // With an hour's period, only an immediate first tick can run while the test lasts.
    spawn_loops(runtime, AppState{}, {counting("at once", 1h, at_once), counting("skipping", 1h, skipping, true)});
    ASSERT_TRUE(at_once.wait_for(1));
    // The skipping loop has had its first tick by now as well; give it room to misbehave.
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(at_once.starts().size(), 1u);
  EXPECT_EQ(skipping.starts().size(), 0u);
}

// One after the other, the first passes of an idle program share one thread and one connection.
TEST(Loops, EachLoopStartsOnceTheOneBeforeHadItsFirstTick) {
  PassLog skipping;
  PassLog second;
  std::atomic<bool> first_done = false;
  std::atomic<bool> second_saw_first_done = false;
  {
    Runtime runtime(1, 4);
    spawn_loops(runtime, AppState{},
                {{"first", 1h, false,
                  [&](const AppState&) {
                    std::this_thread::sleep_for(50ms);
                    first_done = true;
                  }},
                 counting("skipping", 1h, skipping, true),
                 {"second", 1h, false, [&](const AppState&) {
                    second_saw_first_done = first_done.load();
                    second.record();
                  }}});
    ASSERT_TRUE(second.wait_for(1));
  }
  EXPECT_TRUE(second_saw_first_done);
  EXPECT_EQ(skipping.starts().size(), 0u);
}

TEST(Loops, TicksAreCountedFromTheStartAndMissedOnesComeAtOnce) {
  // The first pass overruns two periods and a bit. A loop counting from the end of its passes
  // would wait a whole period after it; this one runs the two missed ticks right away.
  constexpr auto period = 1s;
  PassLog log;
  Steady::time_point overrun_end;
  LoopSpec spec{"overrun", period, false, [&](const AppState&) {
                  log.record();
                  if (log.starts().size() == 1) {
                    std::this_thread::sleep_until(log.starts()[0] + 2 * period + period / 5);
                    overrun_end = Steady::now();
                  }
                }};
  std::vector<Steady::time_point> starts;
  // The timer starts after this instant; its first pass may run later still on a busy machine.
  const auto before_spawn = Steady::now();
  {
    Runtime runtime(1, 2);
    spawn_loops(runtime, AppState{}, {spec});
    ASSERT_TRUE(log.wait_for(4));
    starts = log.starts();
  }
  const auto start = before_spawn;
  // Never early: pass k starts at k periods from the timer's start, or later.
  for (std::size_t k = 1; k < starts.size(); ++k) EXPECT_GE(starts[k] - start, k * period) << k;
  // The two missed ticks follow the overrun at once (with a whole period of slack).
  EXPECT_LT(starts[1] - overrun_end, period);
  EXPECT_LT(starts[2] - overrun_end, period);
  // Then the rhythm of the start resumes rather than shifting.
  EXPECT_GE(starts[3] - start, 3 * period);
}

TEST(Loops, AFailingPassIsLoggedAndTheLoopGoesOn) {
  test::LogCapture logs;
  PassLog log;
  {
    Runtime runtime(1, 2);
    spawn_loops(runtime, AppState{}, {{"failing", 10ms, false, [&](const AppState&) {
                                         log.record();
                                         throw std::runtime_error("base verrouillee");
                                       }}});
    ASSERT_TRUE(log.wait_for(3));
  }
  EXPECT_GE(logs.count("Zel Davud: passe de la tache failing echouee: base verrouillee"), 2u);
}

}  // namespace
}  // namespace zel

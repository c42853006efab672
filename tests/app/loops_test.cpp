#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/basic_waitable_timer.hpp>

#include "app/loop.hpp"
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

// A clock that moves only when the test moves it, so that the loop's ticks are exact whatever the
// machine's speed; its timers look at it again every millisecond.
struct ManualClock {
  using duration = Steady::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ManualClock>;
  static constexpr bool is_steady = true;

  static time_point now() { return time_point(duration(elapsed.load())); }
  static void advance(duration by) { elapsed += by.count(); }

  static inline std::atomic<rep> elapsed{0};
};

struct PollingTraits {
  static ManualClock::duration to_wait_duration(const ManualClock::duration& left) {
    return std::min<ManualClock::duration>(left, 1ms);
  }
  static ManualClock::duration to_wait_duration(const ManualClock::time_point& deadline) {
    return to_wait_duration(deadline - ManualClock::now());
  }
};

using ManualTimer = boost::asio::basic_waitable_timer<ManualClock, PollingTraits>;

TEST(Loops, TicksAreCountedFromTheStartAndMissedOnesComeAtOnce) {
  // The first pass overruns two periods and a bit. A loop counting from the end of its passes
  // would wait a whole period after it; this one runs the two missed ticks right away.
  constexpr auto period = 10s;
  constexpr auto overrun = 2 * period + period / 5;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ManualClock::time_point> starts;
  const auto started = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return starts.size() >= count; });
  };
  LoopSpec spec{"overrun", period, false, [&](const AppState&) {
                  std::lock_guard lock(mutex);
                  starts.push_back(ManualClock::now());
                  if (starts.size() == 1) ManualClock::advance(overrun);
                  changed.notify_all();
                }};
  const auto origin = ManualClock::now();
  Runtime runtime(1, 2);
  spawn_loops_on<ManualTimer>(runtime, AppState{}, {spec});
  ASSERT_TRUE(started(3));
  // The clock stands at the overrun's end until moved: the fourth tick is a period away.
  ManualClock::advance(3 * period - overrun);
  ASSERT_TRUE(started(4));
  runtime.stop();
  std::lock_guard lock(mutex);
  const std::vector<ManualClock::time_point> expected = {origin, origin + overrun, origin + overrun,
                                                         origin + 3 * period};
  EXPECT_EQ(std::vector(starts.begin(), starts.begin() + 4), expected);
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

/*
 * Checks the order in which writes get their turn at three levels: threads on a bare lock, a line
 * of queued writes with no threads, and a pool on a real database file. The threaded tests hold
 * the lock themselves, start the writers one by one and poll waiting() until the newcomer is
 * counted, so the arrival order is settled before the first turn. Releasing the lock then lets the
 * queue run, and the results are read after the joins.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/work_weight.hpp"
#include "db/error.hpp"
#include "db/pool.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "db/write_line.hpp"
#include "db/write_lock.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

TEST(WriteLock, WritersGetTheLockInArrivalOrderOneAtATime) {
  constexpr int kWriters = 6;
  WriteLock lock;
  std::vector<int> order;
  int inside = 0;
  int most_inside = 0;
  std::vector<std::thread> writers;
  // Taken by the test thread first, so that no writer gets a turn while the queue is still being
  // built.
  lock.lock();
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      std::lock_guard turn(lock);
      // These counters and the vector have no guard of their own: the lock under test is what
      // protects them. Two writers inside together could raise the count to 2.
      most_inside = std::max(most_inside, ++inside);
      order.push_back(i);
      --inside;
    });
    // The next writer starts only once this one waits in line.
    while (lock.waiting() != static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  lock.unlock();
  for (auto& w : writers) w.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(most_inside, 1);
  EXPECT_EQ(lock.waiting(), 0u);

  // Free again, and a nested lock on one thread is refused, not deadlocked.
  std::lock_guard again(lock);
  // The refusal comes as an exception from the second lock(), while the guard above still holds
  // the first one.
  EXPECT_THROW(lock.lock(), std::logic_error);
}

TEST(WriteLock, AWriteAskedForOnceStoppedIsRefused) {
  WriteLock lock;
  bool ran = false;
  lock.run(Weight::Light, [&]() noexcept { ran = true; });
  lock.stop();
  EXPECT_TRUE(ran);
  EXPECT_THROW(lock.run(Weight::Light, []() noexcept {}), DbError);
}

// Writes of these weights, queued in this order: the order of their turns, by their place.
std::vector<std::size_t> turns_of(const std::vector<Weight>& queued) {
  std::vector<QueuedWrite> writes;
  for (const auto weight : queued) writes.push_back({.run = {}, .weight = weight});
  WriteLine line;
  // Pushed after the vector is complete: the line hands back references to these very elements,
  // and the subtraction below turns such an address into a place. Growing the vector after a push
  // would move them.
  for (auto& write : writes) line.push(write);
  std::vector<std::size_t> order;
  while (!line.empty()) order.push_back(static_cast<std::size_t>(&line.take() - writes.data()));
  return order;
}

// 0, 1, ... n - 1.
std::vector<std::size_t> places(std::size_t from, std::size_t to) {
  std::vector<std::size_t> out;
  // The end is left out: places(1, 4) gives 1, 2, 3, and equal bounds give an empty list.
  for (auto i = from; i < to; ++i) out.push_back(i);
  return out;
}

// Flattens runs of places into one expected order, so that a case can be spelled in terms of
// kMostPasses.
std::vector<std::size_t> joined(std::vector<std::vector<std::size_t>> parts) {
  std::vector<std::size_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(WriteLine, ALightWritePassesHeavyOnesUntilOneWasPassedTheMostTimes) {
  constexpr auto L = Weight::Light;
  constexpr auto H = Weight::Heavy;
  const auto lights = [](std::size_t n) { return std::vector<Weight>(n, Weight::Light); };
  const auto then = [](std::vector<Weight> a, const std::vector<Weight>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // In the two long cases the number of light writes is one more than kMostPasses. If that were 3,
  // one heavy write and four light ones would go 1, 2, 3, 0, 4.
  const struct {
    const char* name;
    std::vector<Weight> queued;
    std::vector<std::size_t> turns;
  } cases[] = {
      {"heavy ones alone, in arrival order", {H, H, H}, {0, 1, 2}},
      {"a light one before the heavy one ahead of it", {H, L}, {1, 0}},
      {"light ones in their own arrival order", {H, L, L}, {1, 2, 0}},
      {"a light one first in line, then one passing the heavy one", {L, H, L}, {0, 2, 1}},
      {"a heavy one passed the most times goes next", then({H}, lights(kMostPasses + 1)),
       joined({places(1, kMostPasses + 1), {0}, {kMostPasses + 1}})},
      // The second was passed as often as the first: it goes before the light one left.
      {"every heavy one passed counts its passes", then({H, H}, lights(kMostPasses + 1)),
       joined({places(2, kMostPasses + 2), {0, 1}, {kMostPasses + 2}})},
  };
  for (const auto& c : cases) EXPECT_EQ(turns_of(c.queued), c.turns) << c.name;
}

// What a write announces runs at its commit, before the lock passes on: a light write that
// passed a heavy one is stored first and announced first.
TEST(WriteLock, AWriteThatPassedAnotherIsStoredAndAnnouncedBeforeIt) {
  test::TempDir dir;
  auto pool = Pool::open({.file = dir.path() / "t.db"});
  write_statement(*pool, "CREATE TABLE stored (name TEXT NOT NULL)");
  std::vector<std::string> announced;
  const auto writer = [&](Weight weight, std::string name) {
    return std::thread([&, weight, name] {
      // Set inside the new thread, around the write, since the write takes the weight of the
      // thread that calls it.
      const WeightScope weighs(weight);
      write(*pool, [&](Write& w) {
        exec(w.db(), "INSERT INTO stored (name) VALUES (?)", name);
        w.after_commit([&, name] { announced.push_back(name); });
      });
    });
  };
  pool->write_lock().lock();
  auto heavy = writer(Weight::Heavy, "heavy");
  while (pool->write_lock().waiting() != 1) std::this_thread::yield();
  auto light = writer(Weight::Light, "light");
  while (pool->write_lock().waiting() != 2) std::this_thread::yield();
  pool->write_lock().unlock();
  heavy.join();
  light.join();
  // Rows are inserted without an id and none is deleted, so rowid order is the order of storing.
  const auto stored =
      query_all(pool->acquire().db(), "SELECT name FROM stored ORDER BY rowid", column<std::string>("name"));
  EXPECT_EQ(stored, (std::vector<std::string>{"light", "heavy"}));
  EXPECT_EQ(announced, stored);
}

}  // namespace
}  // namespace zel::db

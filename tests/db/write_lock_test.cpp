#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "db/write_lock.hpp"

namespace zel::db {
namespace {

TEST(WriteLock, WritersGetTheLockInArrivalOrderOneAtATime) {
  constexpr int kWriters = 6;
  WriteLock lock;
  std::vector<int> order;
  int inside = 0;
  int most_inside = 0;
  std::vector<std::thread> writers;
  lock.lock();
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      std::lock_guard turn(lock);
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
  EXPECT_THROW(lock.lock(), std::logic_error);
}

}  // namespace
}  // namespace zel::db

#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

namespace zel::db {

// Serialises the program's writers in arrival order, so that they queue here instead of
// in SQLite's sleeping busy handler. A release hands the lock to the next writer in line only,
// which wakes once, already holding it. Not re-entrant: a thread that already writes and asks
// again gets std::logic_error instead of a deadlock.
class WriteLock {
 public:
  void lock();
  void unlock();

  // Writers waiting for their turn, the holder not counted.
  std::size_t waiting();

 private:
  struct Waiter {
    std::binary_semaphore* turn;
    std::thread::id thread;
  };

  std::mutex mutex_;  // guards the members below, never held while a writer sleeps
  std::deque<Waiter> queue_;
  bool held_ = false;
  std::thread::id owner_;
};

}  // namespace zel::db

#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

#include "common/work_weight.hpp"

namespace zel::db {

// Serialises the program's writers, so that they queue here instead of in SQLite's sleeping busy
// handler. Writers wait in arrival order, but a light writer (the weight of the work its thread
// runs, common/work_weight.hpp) goes before the heavy ones waiting ahead of it, until one of them
// has been passed kMostPasses times. A release hands the lock to the next writer only, which wakes
// once, already holding it; since a write's after-commit work runs before its release, events
// still leave in the order the writes were stored. Not re-entrant: a thread that already writes
// and asks again gets std::logic_error instead of a deadlock.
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
    Weight weight;
    std::size_t passed = 0;  // by light writers that came after it
  };

  // The waiter whose turn comes next; the queue is not empty.
  std::deque<Waiter>::iterator next_in_line();

  std::mutex mutex_;  // guards the members below, never held while a writer sleeps
  std::deque<Waiter> queue_;
  bool held_ = false;
  std::thread::id owner_;
};

}  // namespace zel::db

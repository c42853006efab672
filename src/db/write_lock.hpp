#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace zel::db {

// Serialises the program's writers in arrival order, so that they queue here instead of
// in SQLite's sleeping busy handler. A release wakes the next writer in line only. Not
// re-entrant: a thread that already writes and asks again gets std::logic_error instead of
// a deadlock.
class WriteLock {
 public:
  void lock();
  void unlock();

  // Writers waiting for their turn, the holder not counted.
  std::size_t waiting();

 private:
  struct Waiter {
    std::condition_variable turn;
    bool granted = false;
  };

  std::mutex mutex_;
  std::deque<Waiter*> queue_;  // each waits on its own stack
  bool held_ = false;
  std::thread::id owner_;
};

}  // namespace zel::db

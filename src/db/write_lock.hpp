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
  void lock() { take(false); }
  // For a writer that may join the commit group its turn finds open (db/commit_group.hpp).
  void lock_in_group() { take(true); }
  void unlock();

  // Whether the next writer in line may join a group; for the holder, whose unlock hands it on.
  bool next_in_group();

  // Writers waiting for their turn, the holder not counted.
  std::size_t waiting();

 private:
  struct Waiter {
    std::binary_semaphore* turn;
    std::thread::id thread;
    bool in_group;
  };

  void take(bool in_group);

  std::mutex mutex_;  // guards the members below, never held while a writer sleeps
  std::deque<Waiter> queue_;
  bool held_ = false;
  std::thread::id owner_;
};

}  // namespace zel::db

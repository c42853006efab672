#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zel::db {

// Serialises the program's writers in arrival order, so that they queue here instead of
// in SQLite's sleeping busy handler. Not re-entrant: a thread that already writes and asks
// again gets std::logic_error instead of a deadlock.
class WriteLock {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::thread::id owner_;
};

}  // namespace zel::db

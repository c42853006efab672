#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>

#include "common/work_weight.hpp"
#include "db/write_line.hpp"

namespace zel::db {

// Serialises the program's writers. Every write runs on one thread of the lock's own, which
// drains the line of writes (db/write_line.hpp) one after another without sleeping while it
// holds some: no writer thread has to wake between two writes, each caller only once its own
// write ran. Since a write's after-commit work runs before the next write begins, events leave
// in the order the writes were stored. Other holders (the checkpointer) take the lock itself, in
// arrival order, and go next once the write that runs is done; the writers' thread takes the
// lock before it picks a write, so the writes queued meanwhile are picked when it is released.
// Not re-entrant: a thread that holds it and asks for it, or for a write, gets std::logic_error
// instead of a deadlock.
class WriteLock {
 public:
  WriteLock() = default;
  ~WriteLock();
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  void lock();
  void unlock();

  // Runs `write`, which must not throw, on the writers' thread in its turn, under `weight`, and
  // returns once it ran. DbError once the writes have stopped.
  void run(Weight weight, std::function<void()> write);
  // Runs the writes queued so far, refuses later ones, and ends the writers' thread.
  void stop();

  // Writes and holders waiting for their turn, the one that runs not counted.
  std::size_t waiting();

 private:
  struct Holder {
    std::binary_semaphore* turn;
    std::thread::id thread;
  };

  void drain();
  // Once the lock is free: to the first holder waiting, or to the writers' thread.
  void pass_on(std::unique_lock<std::mutex>& guard);

  std::mutex mutex_;                // guards the members below, never held while a writer or holder sleeps
  std::condition_variable wanted_;  // by the writers' thread: a write queued, the lock free
  std::deque<Holder> holders_;
  WriteLine writes_;
  bool held_ = false;
  std::thread::id owner_;
  bool stopping_ = false;
  std::thread writer_;  // started by the first write
};

}  // namespace zel::db

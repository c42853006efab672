#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

namespace zel::db {

// Serialises the program's writers in arrival order, so that they queue here instead of
// in SQLite's sleeping busy handler. A writer either takes the lock for a stretch of its own
// (lock, unlock), or hands it a job (run). A waiting job is run by the thread that holds the lock
// when the job's turn comes, right after its own, so that no thread has to wake between two
// writes; its caller wakes once it ran, off the line. A release hands the lock to the next
// writer in line only, which wakes once, already holding it. Not re-entrant: a thread that
// already writes and asks again gets std::logic_error instead of a deadlock.
class WriteLock {
 public:
  // Work that may run on another thread than its caller's, which waits for it. It keeps its own
  // outcome, so it must not throw.
  class Job {
   public:
    virtual void run() noexcept = 0;

   protected:
    virtual ~Job() = default;

   private:
    friend class WriteLock;
    bool ran_ = false;  // by another thread, before that thread signalled its caller
  };

  void lock();
  void unlock();
  // Returns once `job` ran in its turn, here or on the holder's thread.
  void run(Job& job);

  // Writers waiting for their turn, the holder not counted.
  std::size_t waiting();

  // Jobs of others that one run() takes on after its own before it hands the lock on with a
  // wake: its own caller's answer waits for them.
  static constexpr int kJobsRunForOthers = 8;

 private:
  struct Waiter {
    std::binary_semaphore* turn;
    std::thread::id thread;
    Job* job;  // none for a writer of its own stretch
  };

  // The caller's thread takes the lock, or waits until it is its own; false if meanwhile `job`
  // ran elsewhere.
  bool take(Job* job);
  // Runs the jobs at the head of the line, then hands the lock to the next writer or frees it.
  void pass_on();
  // Under `guard`: the lock to the next writer in line, which is woken, or to none.
  void hand_on(std::unique_lock<std::mutex>& guard);

  std::mutex mutex_;  // guards the members below, never held while a writer sleeps or runs
  std::deque<Waiter> queue_;
  bool held_ = false;
  std::thread::id owner_;  // the thread that holds the lock, also while it runs others' jobs
};

}  // namespace zel::db

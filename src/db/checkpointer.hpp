#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "db/write_lock.hpp"

namespace zel::db {

// Keeps the write-ahead log of one database file near `threshold_pages`. Told of every
// commit, it replaces the engine's automatic checkpoint: a commit that takes the log
// `threshold_pages` past what the last checkpoint saw asks its thread (started by the first
// such commit) for one, and asks nothing while that one is pending or running. The thread takes
// the writers' lock, as the engine's own checkpoint holds the committing thread, copies the log
// into the database and leaves it to start over, unless a reader still reads it (the next
// writer then starts it over once none does). A log that starts over is written again from its
// beginning, so its file stays at the size it reached.
class Checkpointer {
 public:
  struct Counts {
    std::uint64_t checkpoints = 0;  // requests served
    std::uint64_t restarts = 0;     // of them, those that left the log to start over
  };

  Checkpointer(std::filesystem::path file, int threshold_pages, WriteLock& writers);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // From a connection's WAL hook: its commit left `pages` in the log.
  void committed(int pages);

  Counts counts();
  // Returns once no checkpoint is pending or running.
  void wait_idle();

 private:
  void run();

  std::filesystem::path file_;
  int threshold_pages_;
  WriteLock& writers_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable idle_;
  bool busy_ = false;  // requested or running
  bool stopping_ = false;
  int last_pages_ = 0;  // the log's length after the latest commit
  int seen_pages_ = 0;  // its length when the last checkpoint ended, 0 when left to start over
  Counts counts_;
  std::thread thread_;  // started by the first request, under the mutex
};

}  // namespace zel::db

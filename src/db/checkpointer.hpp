#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace zel::db {

// Keeps the write-ahead log of one database file short without making a request wait for it.
// Told of every commit, it replaces the engine's automatic checkpoint: after a commit that
// leaves at least `background_pages` in the log, its own thread and connection (both started by
// the first such commit) run a PASSIVE checkpoint; at `limit_pages` the committing thread runs it
// itself, still holding the writers' queue, so the log can catch up and cannot grow without
// bound while the thread lags.
class Checkpointer {
 public:
  Checkpointer(std::filesystem::path file, int background_pages, int limit_pages);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // From a connection's WAL hook: its commit left `pages` in the log.
  void after_commit(sqlite3* connection, const char* schema, int pages);

 private:
  void request();
  void run();

  std::filesystem::path file_;
  int background_pages_;
  int limit_pages_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  bool requested_ = false;
  bool stopping_ = false;
  std::thread thread_;  // started by the first request, under the mutex
};

}  // namespace zel::db

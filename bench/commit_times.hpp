#pragma once
// The time each COMMIT on the writers' connection takes, from its start to its end: the sync of
// the log and the engine's work around it, on the steady clock (the engine's own profile counts
// whole milliseconds).

#include <chrono>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool.hpp"

struct sqlite3_stmt;

namespace zel::bench {

// While it lives, every COMMIT run on the pool's writers' connection adds its microseconds to
// `times`, which the caller reads once it is gone: the COMMIT's alone, or with Span::Write the
// whole write's, from its BEGIN IMMEDIATE on (what it holds the write lock for, but the wait for
// it and the announcements after).
class CommitTimes {
 public:
  enum class Span { Commit, Write };
  CommitTimes(db::Pool& pool, std::vector<double>& times, Span span = Span::Commit);
  ~CommitTimes();
  CommitTimes(const CommitTimes&) = delete;
  CommitTimes& operator=(const CommitTimes&) = delete;

 private:
  static int on_event(unsigned event, void* self, void* statement, void* detail);

  db::Pool& pool_;
  std::vector<double>& times_;
  Span span_;
  // The COMMIT running, and the start of what is timed. Only the holder of the write lock touches them.
  sqlite3_stmt* commit_ = nullptr;
  std::chrono::steady_clock::time_point started_;
};

// The p50 and p99 of timed spans, in whole microseconds, and their count.
nlohmann::ordered_json span_figures(std::vector<double> times_us);

}  // namespace zel::bench

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "common/clock.hpp"
#include "db/error.hpp"

struct sqlite3;

namespace zel::db {

// Whether the database takes writes. Once a write finds no room (a full disk, a file that takes
// none), the writes that follow are refused at once, without touching the file, but for one try
// every 30 s; the first try that writes something opens them again, without a restart. While
// they are refused, a line in the log says so once a minute. Used by the holder of the write
// lock alone, but for `accepting`. A sync of the log that fails stops the writes until the
// process restarts: the file's state is then unknown, and only the next start's recovery of the
// log decides what it holds.
class WriteState {
 public:
  static constexpr std::chrono::seconds kTryEvery{30};
  static constexpr std::chrono::seconds kRemindEvery{60};

  // Refusing from the start, when the file took no write: `cause` says why.
  WriteState(std::shared_ptr<const Clock> clock, bool accepting, std::string_view cause = {});

  bool accepting() const { return accepting_.load(std::memory_order_acquire); }
  // Neither refused for want of room nor stopped by a failed sync.
  bool taking_writes() const { return accepting() && !stopped_.load(std::memory_order_acquire); }

  // Before a write: true when it is a try after refusals; DbError::writes_refused() when no try
  // is due, DbError::writes_stopped() after a failed sync.
  bool admit();
  // A write that changed rows went through.
  void wrote();
  // A write that found no room: the writes are refused from now.
  void found_no_room(std::string_view cause);
  // A commit whose sync failed: no write is taken any more.
  void sync_failed(std::string_view cause);

 private:
  void refuse(Instant now, std::string_view cause);

  std::shared_ptr<const Clock> clock_;
  std::atomic<bool> accepting_;
  std::atomic<bool> stopped_ = false;
  std::mutex mutex_;  // guards the instants below
  Instant last_try_{};
  Instant last_line_{};
};

// One write's turn, admitted by the state when made, then told what came of it. A write that
// ends in neither way (rolled back by its caller) leaves the state as it found it.
class WriteAttempt {
 public:
  explicit WriteAttempt(WriteState& state) : state_(state), trying_(state.admit()) {}

  // A try after refusals, which tells by its own outcome whether the writes are taken again.
  bool trying() const { return trying_; }

  // The connection it writes through, before its first statement.
  void watch(sqlite3* connection);
  // Committed: a try that changed rows opens the writes again.
  void succeeded();
  // Failed with `error`, or with the connection's last failure before anything else runs on
  // it: a failure for want of room refuses the writes, a failed sync stops them.
  void failed(const DbError& error);
  void failed();

 private:
  WriteState& state_;
  bool trying_;
  sqlite3* connection_ = nullptr;
  std::int64_t changes_before_ = 0;
};

}  // namespace zel::db

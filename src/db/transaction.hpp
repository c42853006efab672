#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "db/pool.hpp"
#include "db/write_state.hpp"

namespace zel::db {

class Write;
namespace detail {
struct WriteEnds;
}

// A transaction on a pooled connection, rolled back unless committed.
//
// The write contract: a write transaction runs on the pool's writers' thread, which holds the
// write lock for it (db/write_lock.hpp), begins with BEGIN IMMEDIATE, and keeps the lock until
// its own COMMIT is in the log and synced. So every row that a write reads was durable before it
// began, and a write that answers from what it read (a replay, a refusal) answers from stored
// data. What a write announces is queued on it with `after_commit` and runs once its commit is
// durable, before the next write begins: in the order the writes were stored, and never for a
// write that failed. A failure after which the engine rolled the transaction back ends the
// write: its later statements fail with that failure, which its commit throws too
// (db/write_turn.hpp). A commit whose sync failed stops every later write (WriteState). While the
// database takes no writes, a write is refused before it starts.
//
// A write is only ever made by db::write (db/write.hpp), which ends it as its function does:
// committed when it returns, rolled back when it throws. A reader is `Transaction::read`, ended by
// its destructor.
class Transaction {
 public:
  static Transaction read(Pool& pool);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Database& db() { return connection_->db(); }

 private:
  friend class Write;
  friend struct detail::WriteEnds;

  static Transaction write(Pool& pool);
  explicit Transaction(bool writer) : writer_(writer) {}
  // `action` runs once the commit is durable, under the write lock, in the order it was queued;
  // it is dropped if the write fails.
  void after_commit(std::function<void()> action);
  // The turn ends: the transaction is not used afterwards.
  void commit();
  // Undoes the changes on purpose and ends the turn, dropping what was queued.
  void roll_back();
  void roll_back_write() noexcept;
  void end_turn() noexcept;
  void run_after_commit() noexcept;

  bool writer_;  // holds the writers' connection until its turn ends
  std::optional<WriteAttempt> attempt_;
  std::optional<Connection> connection_;
  std::vector<std::function<void()>> after_commit_;
  bool open_ = false;  // begun and not yet ended
};

}  // namespace zel::db

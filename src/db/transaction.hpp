#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/pool.hpp"
#include "db/write_state.hpp"

namespace zel::db {

// A transaction on a pooled connection, rolled back unless committed.
//
// The write contract: a write transaction queues on the pool's FIFO write lock, begins with
// BEGIN IMMEDIATE, and holds the lock until its own COMMIT is in the log and synced. So every
// row that a write reads was durable before it began, and a write that answers from what it read
// (a replay, a refusal) answers from stored data. What a write announces is queued on it with
// `after_commit` and runs once its commit is durable, before the next write begins: in the order
// the writes were stored, and never for a write that failed. A failure after which the engine
// rolled the transaction back ends the write: its later statements fail with that failure, which
// its commit throws too (db/write_turn.hpp). A commit whose sync failed stops every later write
// (WriteState). While the database takes no writes, a write is refused before it starts.
//
// Every write transaction ends in `commit()`, `roll_back()` or an exception. One that its caller
// leaves on a plain return is a fault of the caller: reported to the handler below, which tests
// make fail.
class Transaction {
 public:
  static Transaction read(Pool& pool);
  static Transaction write(Pool& pool);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Database& db() { return connection_->db(); }
  // For a writer: `action` runs once the commit is durable, under the write lock, in the order
  // it was queued; it is dropped if the write fails. It must not throw nor write.
  void after_commit(std::function<void()> action);
  // A writer may not use its transaction afterwards: the write lock has passed on.
  void commit();
  // Undoes a writer's changes on purpose and ends its turn, dropping what it queued.
  void roll_back();

  // Called with a description when a write transaction ends neither committed, rolled back nor
  // by an exception; the default logs it. Returns the handler it replaces.
  using UnfinishedHandler = void (*)(std::string_view);
  static UnfinishedHandler on_unfinished_write(UnfinishedHandler handler);

 private:
  explicit Transaction(Pool* writers) : writers_(writers) {}
  void roll_back_write() noexcept;
  void end_turn() noexcept;
  void run_after_commit() noexcept;

  Pool* writers_;  // the pool whose write lock a writer holds until its turn ends; none for a reader
  std::optional<WriteAttempt> attempt_;
  std::optional<Connection> connection_;
  std::vector<std::function<void()>> after_commit_;
  int exceptions_at_start_ = 0;
  bool open_ = false;  // begun and not yet ended
};

}  // namespace zel::db

#pragma once

#include <mutex>
#include <optional>
#include <type_traits>

#include "db/pool.hpp"
#include "db/write_state.hpp"

namespace zel::db {

// A transaction on a pooled connection, rolled back unless committed.
// The writing form queues on the pool's write lock, so a transaction that reads before it
// writes can never fail half-way with SQLITE_BUSY. Writers that queue behind one another share
// one transaction begun with BEGIN IMMEDIATE and one commit (db/commit_group.hpp): each writes
// inside a savepoint of it, and its commit returns once the group's commit is durable.
// While the database takes no writes (WriteState), it is refused before it starts.
class Transaction {
 public:
  static Transaction read(Pool& pool);
  static Transaction write(Pool& pool);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Database& db() { return connection_->db(); }
  // A writer may not use its transaction afterwards: its turn has passed on.
  void commit();

 private:
  explicit Transaction(Pool* writers) : writers_(writers) {}
  void undo_own_writes() noexcept;
  void end_turn() noexcept;
  void end_group(Pool& pool) noexcept;

  Pool* writers_;  // the pool whose write lock a writer holds until its turn ends; none for a reader
  std::optional<WriteAttempt> attempt_;
  std::optional<Connection> connection_;
  bool open_ = false;  // a reader's transaction, or a writer's savepoint, not yet ended
};

// Runs one writing statement (or a few, as `fn(db::Database&)`) outside any
// transaction but in the writers' queue, refused as a transaction would be.
template <class Fn>
auto with_write_connection(Pool& pool, Fn fn) {
  std::unique_lock lock(pool.write_lock());
  WriteAttempt attempt(pool.writes());
  auto connection = pool.acquire_writer();
  attempt.watch(connection.db().getHandle());
  try {
    if constexpr (std::is_void_v<decltype(fn(connection.db()))>) {
      fn(connection.db());
      attempt.succeeded();
    } else {
      auto result = fn(connection.db());
      attempt.succeeded();
      return result;
    }
  } catch (...) {
    attempt.failed();
    throw;
  }
}

}  // namespace zel::db

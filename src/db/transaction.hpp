#pragma once

#include <mutex>
#include <optional>
#include <type_traits>

#include "db/pool.hpp"
#include "db/write_state.hpp"

namespace zel::db {

// A transaction on a pooled connection, rolled back unless committed.
// The writing form queues on the pool's write lock, then starts with BEGIN IMMEDIATE,
// so a transaction that reads before it writes can never fail half-way with SQLITE_BUSY.
// While the database takes no writes (WriteState), it is refused before it starts.
class Transaction {
 public:
  static Transaction read(Pool& pool);
  static Transaction write(Pool& pool);

  Transaction(Transaction&&) noexcept = default;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Database& db() { return connection_.db(); }
  void commit();

 private:
  Transaction(Connection connection, std::optional<std::unique_lock<WriteLock>> write_lock,
              std::optional<WriteAttempt> attempt, const char* begin);

  // Declared first so that the writers' connection is back before the next writer may take it.
  std::optional<std::unique_lock<WriteLock>> write_lock_;
  std::optional<WriteAttempt> attempt_;
  Connection connection_;
  bool open_ = false;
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

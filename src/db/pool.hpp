#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "db/checkpointer.hpp"
#include "db/database.hpp"
#include "db/write_lock.hpp"
#include "db/write_state.hpp"

namespace zel::db {

struct PoolOptions {
  std::filesystem::path file;
  bool foreign_keys = true;
  // The page caches' budget is shared among these and the writers' own connection.
  std::size_t max_connections = 8;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1800};
  // Log pages past which the pool's checkpointer copies the log into the database.
  int checkpoint_pages = 1000;
  // SQLite's own automatic checkpoint at as many pages instead, run by the committing thread:
  // what the checkpointer is measured against.
  bool engine_checkpoints = false;
  // Tables whose changes move Pool::watched_changes(table), so that what was read of them can be
  // kept in memory until they change.
  std::vector<std::string> watched_tables{};
  // False for a file that took no write at the start (`refusal` says why): the connections read
  // it read-only and the writes are refused (WriteState) until one goes through.
  bool writable = true;
  std::string refusal{};
  std::shared_ptr<const Clock> clock = std::make_shared<const SystemClock>();
};

class Pool;

// A connection on loan from the pool; it goes back when the lease ends.
class Connection {
 public:
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  Database& db() { return *db_; }
  Pool& pool() { return *pool_; }

 private:
  friend class Pool;
  struct Slot;
  Connection(std::shared_ptr<Pool> pool, std::unique_ptr<Slot> slot, bool writer);

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Slot> slot_;
  Database* db_;
  bool writer_;
};

// The program's connections to one database file: WAL, 5 s busy timeout, the
// compensated sum(), total() and avg(), and foreign keys on or off as asked. The synchronous
// level stays the engine's default (FULL for a log), so a committed write survives a power cut.
// Checkpoints run as the Checkpointer decides, on every connection, and every commit is counted.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens one connection at once, which creates the file when it is missing.
  static std::shared_ptr<Pool> open(PoolOptions options);
  ~Pool();

  // Waits at most the acquire timeout for a free connection; DbError afterwards. An idle
  // connection is checked first: one that was left inside a transaction or no longer runs a
  // statement is closed, and another one is lent instead.
  Connection acquire();
  WriteLock& write_lock() { return write_lock_; }
  // Whether the writes are taken; consulted and told by every write, under the write lock.
  WriteState& writes() { return writes_; }

  // The writers' own connection, outside the count of the others, so that every write finds the
  // pages and statements of the last one in its cache. Only for the holder of the write lock,
  // which must give it back before unlocking. One left inside a transaction is replaced. While a
  // write transaction runs on it (Database::turn), nothing but that transaction's own COMMIT
  // commits on it.
  Connection acquire_writer();

  const PoolOptions& options() const { return options_; }
  Checkpointer& checkpointer() { return checkpointer_; }

  // Commits made on the pool's connections so far, in or out of a db::Transaction. A commit is
  // counted once it is in the log, so a read begun after the count moved sees it.
  std::uint64_t commits() const { return commits_.load(std::memory_order_acquire); }

  bool watches(std::string_view table) const;
  // Moves once each commit that changed a row of `table`, a watched table, is in the log, on any
  // of the pool's connections: a value read of it by a read begun after taking the count stays
  // true while the count has not moved. Each table has its own count, so that a change of one
  // keeps what was read of the others. A DELETE that SQLite runs as a truncation (no WHERE, no
  // trigger, no foreign key to check) is not seen. std::logic_error for a table not watched.
  std::uint64_t watched_changes(std::string_view table) const;

 private:
  friend class Connection;
  explicit Pool(PoolOptions options);
  static int after_commit(void* slot, sqlite3* connection, const char* schema, int pages) noexcept;
  static void after_row_change(void* slot, int operation, const char* schema, const char* table,
                               long long row) noexcept;
  static void after_rollback(void* slot) noexcept;
  std::unique_ptr<Connection::Slot> connect(bool writer);
  bool lendable(Connection::Slot& slot);
  void release(std::unique_ptr<Connection::Slot> slot, bool writer);

  PoolOptions options_;
  WriteLock write_lock_;       // before the checkpointer, which takes it until it stops
  Checkpointer checkpointer_;  // before the connections, which call it until they close
  WriteState writes_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::unique_ptr<Connection::Slot>> idle_;
  std::unique_ptr<Connection::Slot> writer_;
  std::size_t open_count_ = 0;
  std::atomic<std::uint64_t> commits_ = 0;
  // One count per watched table, in the order of options_.watched_tables.
  std::unique_ptr<std::atomic<std::uint64_t>[]> watched_changes_;
};

}  // namespace zel::db

#include "db/pool.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/log.hpp"
#include "common/thread_level.hpp"
#include "db/compensated_sum.hpp"
#include "db/error.hpp"
#include "db/page_cache.hpp"
#include "db/statement.hpp"

namespace zel::db {

using SteadyClock = std::chrono::steady_clock;

namespace {

// Each page cache, one per connection and one per temporary b-tree (every CHECK ... IN list of a
// statement opens one), would start with 20 pages allocated and written at once: they come as they
// are needed instead. Set before the engine's first use, as it must be.
[[maybe_unused]] const bool page_caches_grow_as_needed =
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;

// Whether a connection can be lent: outside any transaction (a failed rollback can leave one
// open, and the next user would write inside it), and still running a statement.
bool still_works(Database& db) {
  if (sqlite3_get_autocommit(db.getHandle()) == 0) return false;
  try {
    return query_scalar<std::int64_t>(db, "SELECT 1") == 1;
  } catch (const DbError&) {
    return false;
  }
}

// Inside a write transaction, only its own COMMIT commits: a statement run after the engine
// rolled the transaction back would otherwise commit alone.
int deny_stray_commit(void* connection) {
  const auto* turn = static_cast<Database*>(connection)->turn();
  return turn != nullptr && !turn->may_commit() ? 1 : 0;
}

}  // namespace

struct Connection::Slot {
  std::unique_ptr<Database> db;
  SteadyClock::time_point opened_at;
  SteadyClock::time_point idle_since;
  Pool* pool;
  // The watched tables, by their place, of which a row changed in the transaction not yet
  // committed.
  std::uint64_t watched_change = 0;
};

Connection::Connection(std::shared_ptr<Pool> pool, std::unique_ptr<Slot> slot, bool writer)
    : pool_(std::move(pool)), slot_(std::move(slot)), db_(slot_->db.get()), writer_(writer) {}

Connection::Connection(Connection&& other) noexcept
    : pool_(std::move(other.pool_)), slot_(std::move(other.slot_)), db_(other.db_), writer_(other.writer_) {}

Connection::~Connection() {
  if (slot_) pool_->release(std::move(slot_), writer_);
}

Pool::Pool(PoolOptions options)
    : options_(std::move(options)),
      checkpointer_(options_.file, options_.checkpoint_pages, write_lock_),
      writes_(options_.clock, options_.writable, options_.refusal),
      watched_changes_(std::make_unique<std::atomic<std::uint64_t>[]>(options_.watched_tables.size())) {
  if (options_.watched_tables.size() > 64) throw std::logic_error("a pool watches at most 64 tables");
}

// The writes still queued need the connections and the state of the writes.
Pool::~Pool() { write_lock_.stop(); }

std::shared_ptr<Pool> Pool::open(PoolOptions options) {
  std::shared_ptr<Pool> pool(new Pool(std::move(options)));
  auto first = pool->connect(false);
  std::lock_guard guard(pool->mutex_);
  pool->idle_.push_back(std::move(first));
  pool->open_count_ = 1;
  return pool;
}

// While the writes are refused, the readers' connections are read-only: they then never write
// to the file, not even the checkpoint of the last one to close. The writers' own one may: it
// makes the tries.
std::unique_ptr<Connection::Slot> Pool::connect(bool writer) {
  const bool read_only = !writer && !writes_.accepting();
  const auto now = SteadyClock::now();
  std::unique_ptr<Connection::Slot> slot(new Connection::Slot{nullptr, now, now, this});
  try {
    slot->db = std::make_unique<Database>(
        options_.file.string(),
        (read_only ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) | SQLite::OPEN_NOMUTEX);
  } catch (const SQLite::Exception& e) {
    throw DbError::from_sqlite(e);
  }
  auto& db = *slot->db;
  try {
    db.setBusyTimeout(5000);
    if (!read_only) db.exec("PRAGMA journal_mode = WAL");
    db.exec(options_.foreign_keys ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
    register_compensated_sums(db.getHandle());
    // The writers' own connection is one more than the pool's count.
    size_page_cache(db, options_.file, options_.max_connections + 1);
    sqlite3_wal_hook(db.getHandle(), &Pool::after_commit, slot.get());
    sqlite3_rollback_hook(db.getHandle(), &Pool::after_rollback, slot.get());
    if (!options_.watched_tables.empty()) sqlite3_update_hook(db.getHandle(), &Pool::after_row_change, slot.get());
    if (writer) sqlite3_commit_hook(db.getHandle(), &deny_stray_commit, &db);
  } catch (const SQLite::Exception& e) {
    throw DbError::from_sqlite(e, db);
  }
  return slot;
}

namespace {

std::optional<std::size_t> watched_place(const std::vector<std::string>& tables, std::string_view table) {
  const auto found = std::find(tables.begin(), tables.end(), table);
  if (found == tables.end()) return std::nullopt;
  return static_cast<std::size_t>(found - tables.begin());
}

}  // namespace

bool Pool::watches(std::string_view table) const { return watched_place(options_.watched_tables, table).has_value(); }

std::uint64_t Pool::watched_changes(std::string_view table) const {
  const auto place = watched_place(options_.watched_tables, table);
  if (!place) throw std::logic_error("the pool does not watch this table");
  return watched_changes_[*place].load(std::memory_order_acquire);
}

// SQLite calls it after each commit that wrote pages, its write lock already released. Nothing
// may throw through the engine's frames: a checkpointer that cannot start its thread leaves the
// log to grow until the next commit asks again.
int Pool::after_commit(void* slot, sqlite3* connection, const char* schema, int pages) noexcept {
  auto& committed = *static_cast<Connection::Slot*>(slot);
  auto& pool = *committed.pool;
  for (auto changed = std::exchange(committed.watched_change, 0); changed != 0; changed &= changed - 1) {
    pool.watched_changes_[static_cast<std::size_t>(std::countr_zero(changed))].fetch_add(1, std::memory_order_release);
  }
  pool.commits_.fetch_add(1, std::memory_order_release);
  if (pool.options_.engine_checkpoints) {
    // What the engine's own hook does, which this hook replaces.
    if (pages >= pool.options_.checkpoint_pages) sqlite3_wal_checkpoint(connection, schema);
    return SQLITE_OK;
  }
  try {
    pool.checkpointer_.committed(pages);
  } catch (const std::exception& e) {
    logger()->warn("checkpoint not started: {}", e.what());
  }
  return SQLITE_OK;
}

// Called for every row a statement changes, before its commit: only marks the connection.
void Pool::after_row_change(void* slot, int, const char*, const char* table, long long) noexcept {
  auto& changed = *static_cast<Connection::Slot*>(slot);
  if (const auto place = watched_place(changed.pool->options_.watched_tables, table)) {
    changed.watched_change |= std::uint64_t{1} << *place;
  }
}

void Pool::after_rollback(void* slot) noexcept {
  auto& rolled_back = *static_cast<Connection::Slot*>(slot);
  rolled_back.watched_change = 0;
  if (auto* turn = rolled_back.db->turn()) turn->ended_by_engine();
}

Connection Pool::acquire() {
  // The I/O threads borrow connections too: a reader lowered to the idle level must not hold
  // the pool's lock while the kernel keeps it off a busy core.
  const Foreground sharing;
  std::unique_lock guard(mutex_);
  const auto deadline = SteadyClock::now() + options_.acquire_timeout;
  for (;;) {
    if (!idle_.empty()) {
      auto slot = std::move(idle_.back());
      idle_.pop_back();
      // Checked and, when retired, closed outside the lock: other callers need not wait for it.
      guard.unlock();
      if (lendable(*slot)) return Connection(shared_from_this(), std::move(slot), false);
      slot.reset();
      guard.lock();
      --open_count_;
      continue;
    }
    if (open_count_ < options_.max_connections) {
      ++open_count_;
      guard.unlock();
      try {
        return Connection(shared_from_this(), connect(false), false);
      } catch (...) {
        guard.lock();
        --open_count_;
        released_.notify_one();
        throw;
      }
    }
    if (released_.wait_until(guard, deadline) == std::cv_status::timeout && idle_.empty() &&
        open_count_ >= options_.max_connections) {
      throw DbError("pool timed out while waiting for an open connection");
    }
  }
}

Connection Pool::acquire_writer() {
  std::unique_ptr<Connection::Slot> slot;
  {
    std::lock_guard guard(mutex_);
    slot = std::move(writer_);
  }
  // A failed rollback can leave it inside a transaction; a broken one fails its BEGIN IMMEDIATE.
  if (!slot || sqlite3_get_autocommit(slot->db->getHandle()) == 0) slot = connect(true);
  return Connection(shared_from_this(), std::move(slot), true);
}

bool Pool::lendable(Connection::Slot& slot) {
  const auto now = SteadyClock::now();
  // One opened read-only while the writes were refused goes once they are taken again.
  const bool read_only_too_long = writes_.accepting() && sqlite3_db_readonly(slot.db->getHandle(), "main") == 1;
  return now - slot.idle_since <= options_.idle_timeout && now - slot.opened_at <= options_.max_lifetime &&
         !read_only_too_long && still_works(*slot.db);
}

void Pool::release(std::unique_ptr<Connection::Slot> slot, bool writer) {
  const Foreground sharing;
  slot->idle_since = SteadyClock::now();
  {
    std::lock_guard guard(mutex_);
    if (writer) {
      writer_ = std::move(slot);
      return;
    }
    idle_.push_back(std::move(slot));
  }
  released_.notify_one();
}

}  // namespace zel::db

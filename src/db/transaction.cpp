#include "db/transaction.hpp"

#include <sqlite3.h>

#include <utility>

#include "common/log.hpp"
#include "db/statement.hpp"

namespace zel::db {
namespace {

constexpr const char* kSavepoint = "SAVEPOINT writer";

void roll_back(Database& db) noexcept {
  // A failed write can end the transaction itself (a full disk, an I/O error): there is then
  // nothing to undo, and a ROLLBACK would only fail.
  if (sqlite3_get_autocommit(db.getHandle()) != 0) return;
  try {
    exec(db, "ROLLBACK");
  } catch (const DbError& e) {
    logger()->warn("rollback failed: {}", e.what());
  }
}

}  // namespace

Transaction::Transaction(Transaction&& other) noexcept
    : writers_(std::exchange(other.writers_, nullptr)),
      attempt_(std::move(other.attempt_)),
      connection_(std::move(other.connection_)),
      open_(std::exchange(other.open_, false)) {
  other.attempt_.reset();
  other.connection_.reset();
}

Transaction Transaction::read(Pool& pool) {
  Transaction tx(nullptr);
  tx.connection_.emplace(pool.acquire());
  exec(tx.db(), "BEGIN");
  tx.open_ = true;
  return tx;
}

Transaction Transaction::write(Pool& pool) {
  pool.write_lock().lock_in_group();
  // The turn is this transaction's from here: its destructor ends it on every way out.
  Transaction tx(&pool);
  tx.attempt_.emplace(pool.writes());
  tx.connection_.emplace(pool.acquire_writer());
  tx.attempt_->watch(tx.db().getHandle());
  try {
    if (!pool.commit_group().open()) {
      exec(tx.db(), "BEGIN IMMEDIATE");
      pool.commit_group().opened();
    }
    exec(tx.db(), kSavepoint);
  } catch (const DbError&) {
    tx.attempt_->failed();
    throw;
  }
  tx.open_ = true;
  return tx;
}

void Transaction::commit() {
  if (writers_ == nullptr) {
    exec(db(), "COMMIT");
    open_ = false;
    return;
  }
  exec(db(), "RELEASE writer");
  open_ = false;
  const auto outcome = writers_->commit_group().join();
  end_turn();
  outcome->wait();
}

Transaction::~Transaction() {
  if (writers_ == nullptr) {
    if (open_) roll_back(db());
    return;
  }
  if (open_) undo_own_writes();
  end_turn();
}

void Transaction::undo_own_writes() noexcept {
  auto* handle = db().getHandle();
  // Before the rollback, which would replace the failure the connection reports.
  if (attempt_) attempt_->failed();
  auto& group = writers_->commit_group();
  // A failure that ended the transaction took the savepoints merged before it along: their
  // writers are told.
  if (sqlite3_get_autocommit(handle) != 0) {
    group.end(DbError::from_engine(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle)));
    return;
  }
  try {
    exec(db(), "ROLLBACK TO writer");
    exec(db(), "RELEASE writer");
  } catch (const DbError& e) {
    logger()->warn("rollback failed: {}", e.what());
    roll_back(db());
    group.end(e);
  }
}

// The open group goes on with the next writer in line while it may; else it ends here. Each
// waiting member may hold a pooled connection that the next one's work needs, so the group only
// grows while the pool could lend one more than its members hold.
void Transaction::end_turn() noexcept {
  auto& pool = *std::exchange(writers_, nullptr);
  auto& group = pool.commit_group();
  if (group.open()) {
    const auto members = group.members();
    const bool passes_on = members > 0 && members < CommitGroup::kMaxMembers && !(attempt_ && attempt_->trying()) &&
                           pool.write_lock().next_in_group() && pool.spare_connections() > members;
    if (!passes_on) end_group(pool);
  }
  connection_.reset();
  pool.write_lock().unlock();
}

void Transaction::end_group(Pool& pool) noexcept {
  auto& group = pool.commit_group();
  // A writer refused before it took the connection still commits what the group holds on it,
  // which the open group keeps for it.
  if (!connection_) connection_.emplace(pool.acquire_writer());
  if (group.members() == 0) {
    roll_back(db());
    return group.end(std::nullopt);
  }
  std::optional<DbError> failure;
  try {
    exec(db(), "COMMIT");
  } catch (const DbError& e) {
    failure = e;
  }
  if (failure) {
    if (attempt_) attempt_->failed();
    roll_back(db());
  } else if (attempt_) {
    attempt_->succeeded();
  }
  group.end(std::move(failure));
}

}  // namespace zel::db

#include "db/transaction.hpp"

#include <sqlite3.h>

#include <utility>

#include "common/log.hpp"
#include "db/statement.hpp"

namespace zel::db {
namespace {

void undo(Database& db) noexcept {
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
    : writer_(std::exchange(other.writer_, false)),
      attempt_(std::move(other.attempt_)),
      connection_(std::move(other.connection_)),
      after_commit_(std::move(other.after_commit_)),
      open_(std::exchange(other.open_, false)) {
  other.attempt_.reset();
  other.connection_.reset();
}

Transaction Transaction::read(Pool& pool) {
  Transaction tx(false);
  tx.connection_.emplace(pool.acquire());
  exec(tx.db(), "BEGIN");
  tx.open_ = true;
  return tx;
}

Transaction Transaction::write(Pool& pool) {
  // The turn is this transaction's from here: its destructor ends it on every way out.
  Transaction tx(true);
  tx.attempt_.emplace(pool.writes());
  tx.connection_.emplace(pool.acquire_writer());
  tx.attempt_->watch(tx.db().getHandle());
  tx.db().begin_turn();
  try {
    exec(tx.db(), "BEGIN IMMEDIATE");
  } catch (const DbError& e) {
    tx.attempt_->failed(e);
    throw;
  }
  tx.open_ = true;
  return tx;
}

void Transaction::after_commit(std::function<void()> action) { after_commit_.push_back(std::move(action)); }

void Transaction::commit() {
  auto& turn = *db().turn();
  try {
    // A write that the engine ended commits nothing: it fails with what ended it.
    turn.check();
    if (turn.ended()) throw DbError::last_failure(db().getHandle());
    turn.committing_ = true;
    exec(db(), "COMMIT");
  } catch (const DbError& e) {
    turn.committing_ = false;
    attempt_->failed(e);
    undo(db());
    open_ = false;
    after_commit_.clear();
    end_turn();
    throw;
  }
  open_ = false;
  attempt_->succeeded();
  run_after_commit();
  end_turn();
}

void Transaction::roll_back() {
  if (open_) roll_back_write();
  after_commit_.clear();
  end_turn();
}

Transaction::~Transaction() {
  if (!writer_) {
    if (open_) undo(db());
    return;
  }
  if (open_) roll_back_write();
  end_turn();
}

void Transaction::roll_back_write() noexcept {
  auto& db = this->db();
  // Before the rollback, which would replace the failure the connection reports.
  if (const auto* turn = db.turn(); turn != nullptr && turn->ending()) {
    attempt_->failed(*turn->ending());
  } else {
    attempt_->failed();
  }
  undo(db);
  open_ = false;
}

void Transaction::run_after_commit() noexcept {
  for (auto& action : after_commit_) {
    try {
      action();
    } catch (const std::exception& e) {
      logger()->error("after a commit: {}", e.what());
    }
  }
  after_commit_.clear();
}

void Transaction::end_turn() noexcept {
  if (!std::exchange(writer_, false)) return;
  if (connection_) {
    connection_->db().end_turn();
    connection_.reset();
  }
}

}  // namespace zel::db

#include "db/transaction.hpp"

#include <sqlite3.h>

#include "common/log.hpp"
#include "db/statement.hpp"

namespace zel::db {

Transaction::Transaction(Connection connection, std::optional<std::unique_lock<WriteLock>> write_lock,
                         std::optional<WriteAttempt> attempt, const char* begin)
    : write_lock_(std::move(write_lock)), attempt_(std::move(attempt)), connection_(std::move(connection)) {
  if (attempt_) attempt_->watch(connection_.db().getHandle());
  try {
    exec(connection_.db(), begin);
  } catch (const DbError&) {
    if (attempt_) attempt_->failed();
    throw;
  }
  open_ = true;
}

Transaction Transaction::read(Pool& pool) { return Transaction(pool.acquire(), std::nullopt, std::nullopt, "BEGIN"); }

Transaction Transaction::write(Pool& pool) {
  std::unique_lock lock(pool.write_lock());
  WriteAttempt attempt(pool.writes());
  auto connection = pool.acquire_writer();
  return Transaction(std::move(connection), std::move(lock), std::move(attempt), "BEGIN IMMEDIATE");
}

void Transaction::commit() {
  exec(connection_.db(), "COMMIT");
  open_ = false;
  if (attempt_) attempt_->succeeded();
}

Transaction::~Transaction() {
  if (!open_) return;
  auto* handle = connection_.db().getHandle();
  // Before the rollback, which would replace the failure the connection reports.
  if (attempt_) attempt_->failed();
  // A failed write can end the transaction itself (a full disk, an I/O error): there is then
  // nothing to undo, and a ROLLBACK would only fail.
  if (sqlite3_get_autocommit(handle) != 0) return;
  try {
    exec(connection_.db(), "ROLLBACK");
  } catch (const DbError& e) {
    logger()->warn("rollback failed: {}", e.what());
  }
}

}  // namespace zel::db

#include "db/transaction.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <spdlog/spdlog.h>

#include "db/error.hpp"

namespace zel::db {

Transaction::Transaction(Connection connection, std::optional<std::unique_lock<WriteLock>> write_lock,
                         const char* begin)
    : connection_(std::move(connection)), write_lock_(std::move(write_lock)) {
  try {
    connection_.db().exec(begin);
    open_ = true;
  } catch (const SQLite::Exception& e) {
    throw DbError::from_sqlite(e);
  }
}

Transaction Transaction::read(Pool& pool) { return Transaction(pool.acquire(), std::nullopt, "BEGIN"); }

Transaction Transaction::write(Pool& pool) {
  std::unique_lock lock(pool.write_lock());
  return Transaction(pool.acquire(), std::move(lock), "BEGIN IMMEDIATE");
}

void Transaction::commit() {
  try {
    connection_.db().exec("COMMIT");
    open_ = false;
  } catch (const SQLite::Exception& e) {
    throw DbError::from_sqlite(e);
  }
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    connection_.db().exec("ROLLBACK");
  } catch (const SQLite::Exception& e) {
    spdlog::warn("rollback failed: {}", e.what());
  }
}

}  // namespace zel::db

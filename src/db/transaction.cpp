#include "db/transaction.hpp"

#include <spdlog/spdlog.h>

#include "db/statement.hpp"

namespace zel::db {

Transaction::Transaction(Connection connection, std::optional<std::unique_lock<WriteLock>> write_lock,
                         const char* begin)
    : write_lock_(std::move(write_lock)), connection_(std::move(connection)) {
  exec(connection_.db(), begin);
  open_ = true;
}

Transaction Transaction::read(Pool& pool) { return Transaction(pool.acquire(), std::nullopt, "BEGIN"); }

Transaction Transaction::write(Pool& pool) {
  std::unique_lock lock(pool.write_lock());
  auto connection = pool.acquire_writer();
  return Transaction(std::move(connection), std::move(lock), "BEGIN IMMEDIATE");
}

void Transaction::commit() {
  exec(connection_.db(), "COMMIT");
  open_ = false;
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    exec(connection_.db(), "ROLLBACK");
  } catch (const DbError& e) {
    spdlog::warn("rollback failed: {}", e.what());
  }
}

}  // namespace zel::db

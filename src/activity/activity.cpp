#include "activity/activity.hpp"

#include "common/clock.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"

namespace zel::activity {
namespace {

constexpr const char* kInsert =
    "INSERT INTO activity_log (id, user_id, action, module, detail, device, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

void warn_lost(const ActivityEntry& entry, const std::exception& e) {
  logger()->warn("activite non journalisee ({}, {}): {}", entry.action, entry.module, e.what());
}

}  // namespace

void log_activity(db::Pool& pool, const Clock& clock, const ActivityEntry& entry) {
  try {
    db::write(pool, [&](db::Database& db) {
      return db::exec(db, kInsert, new_id(), entry.user_id, entry.action, entry.module, entry.detail, entry.device,
                      now_rfc3339(clock));
    });
  } catch (const std::exception& e) {  // a refused row, no connection, or the writers' lock refused
    warn_lost(entry, e);
  }
}

void log_activity(db::Write& write, const Clock& clock, const ActivityEntry& entry) {
  try {
    db::exec(write.db(), kInsert, new_id(), entry.user_id, entry.action, entry.module, entry.detail, entry.device,
             now_rfc3339(clock));
  } catch (const db::DbError& e) {
    // SQLite undoes a refused statement alone; any other failure may have ended the transaction,
    // and the caller's later statements must not then commit one by one.
    if (!e.is_constraint_violation()) throw;
    warn_lost(entry, e);
  }
}

}  // namespace zel::activity

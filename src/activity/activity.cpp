#include "activity/activity.hpp"

#include "common/clock.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::activity {
namespace {

constexpr const char* kInsert =
    "INSERT INTO activity_log (id, user_id, action, module, detail, device, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

void warn_lost(const ActivityEntry& entry, const std::exception& e) {
  logger()->warn("activite non journalisee ({}, {}): {}", entry.action, entry.module, e.what());
}

void insert_or_warn(db::Database& db, const Clock& clock, const ActivityEntry& entry) {
  try {
    db::exec(db, kInsert, new_id(), entry.user_id, entry.action, entry.module, entry.detail, entry.device,
             now_rfc3339(clock));
  } catch (const db::DbError& e) {
    warn_lost(entry, e);
  }
}

}  // namespace

void log_activity(db::Pool& pool, const Clock& clock, const ActivityEntry& entry) {
  try {
    db::with_write_connection(pool, [&](db::Database& db) {
      insert_or_warn(db, clock, entry);
      return 0;
    });
  } catch (const std::exception& e) {  // no connection, or the writers' lock refused
    warn_lost(entry, e);
  }
}

void log_activity(db::Transaction& tx, const Clock& clock, const ActivityEntry& entry) {
  insert_or_warn(tx.db(), clock, entry);
}

}  // namespace zel::activity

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

}  // namespace

void log_activity(db::Pool& pool, const Clock& clock, const ActivityEntry& entry) {
  try {
    db::with_write_connection(pool, [&](SQLite::Database& db) {
      return db::exec(db, kInsert, new_id(), entry.user_id, entry.action, entry.module, entry.detail, entry.device,
                      now_rfc3339(clock));
    });
  } catch (const std::exception& e) {
    logger()->warn("activite non journalisee ({}, {}): {}", entry.action, entry.module, e.what());
  }
}

}  // namespace zel::activity

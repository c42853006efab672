#include "alerts/create_alert.hpp"

#include <cstdint>
#include <optional>

#include "alerts/status.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "db/error.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::alerts {
namespace {

constexpr const char* kUnresolved =
    "SELECT COUNT(*) FROM smart_alerts WHERE alert_type = ? AND title = ? AND status IN " ZEL_ALERT_OPEN_STATUSES;
constexpr const char* kInsert =
    "INSERT INTO smart_alerts (id, alert_type, level, title, message, module, status, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, 'non_lue', ?)";
constexpr const char* kResolve =
    "UPDATE smart_alerts SET status = 'resolue', resolved_at = ? "
    "WHERE alert_type = ? AND title = ? AND status IN " ZEL_ALERT_OPEN_STATUSES;

// The count and the insert share the writers' lock, so two checks at once raise one alert.
std::optional<std::string> insert_unless_pending(const events::Env& env, const NewAlert& alert) {
  auto tx = db::Transaction::write(env.pool);
  try {
    if (db::query_scalar<std::int64_t>(tx.db(), kUnresolved, alert.alert_type, alert.title) > 0) {
      tx.commit();
      return std::nullopt;
    }
  } catch (const db::DbError& e) {
    logger()->warn("alerte {}: comptage impossible: {}", alert.alert_type, e.what());
  }
  auto id = new_id();
  db::exec(tx.db(), kInsert, id, alert.alert_type, alert.level, alert.title, alert.message, alert.module,
           now_rfc3339(env.clock));
  tx.commit();
  return id;
}

}  // namespace

void create_alert(const events::Env& env, const NewAlert& alert) {
  std::optional<std::string> id;
  try {
    id = insert_unless_pending(env, alert);
  } catch (const db::DbError& e) {
    logger()->warn("alerte {} non enregistree: {}", alert.alert_type, e.what());
    return;
  }
  if (!id) return;
  env.publisher.publish(events::Event::make("alert.created", nlohmann::json{{"id", *id},
                                                                            {"alert_type", alert.alert_type},
                                                                            {"level", alert.level},
                                                                            {"title", alert.title},
                                                                            {"message", alert.message}}));
}

void resolve_alert(const events::Env& env, const std::string& alert_type, const std::string& title) {
  int changed = 0;
  try {
    changed = db::with_write_connection(
        env.pool, [&](db::Database& db) { return db::exec(db, kResolve, now_rfc3339(env.clock), alert_type, title); });
  } catch (const db::DbError& e) {
    logger()->warn("alerte {} non resolue: {}", alert_type, e.what());
    return;
  }
  if (changed > 0) {
    env.publisher.publish(
        events::Event::make("alert.resolved", nlohmann::json{{"alert_type", alert_type}, {"title", title}}));
  }
}

}  // namespace zel::alerts

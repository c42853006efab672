#include "alerts/create_alert.hpp"

#include <cstdint>

#include "alerts/status.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "db/error.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "events/on_commit.hpp"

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
void insert_unless_pending(db::Transaction& tx, const Clock& clock, events::Publisher& publisher,
                           const NewAlert& alert) {
  if (db::query_scalar<std::int64_t>(tx.db(), kUnresolved, alert.alert_type, alert.title) > 0) return;
  const auto id = new_id();
  db::exec(tx.db(), kInsert, id, alert.alert_type, alert.level, alert.title, alert.message, alert.module,
           now_rfc3339(clock));
  events::OnCommit(tx, publisher)
      .publish(events::Event::make("alert.created", nlohmann::json{{"id", id},
                                                                   {"alert_type", alert.alert_type},
                                                                   {"level", alert.level},
                                                                   {"title", alert.title},
                                                                   {"message", alert.message}}));
}

void warn_lost(const NewAlert& alert, const db::DbError& e) {
  logger()->warn("alerte {} non enregistree: {}", alert.alert_type, e.what());
}

}  // namespace

void create_alert(db::Transaction& tx, const Clock& clock, events::Publisher& publisher, const NewAlert& alert) {
  try {
    insert_unless_pending(tx, clock, publisher, alert);
  } catch (const db::DbError& e) {
    // SQLite undid the failed statement alone unless it ended the caller's write, which then fails.
    if (const auto* turn = tx.db().turn(); turn != nullptr && turn->ended()) throw;
    warn_lost(alert, e);
  }
}

void create_alert(const events::Env& env, const NewAlert& alert) {
  try {
    auto tx = db::Transaction::write(env.pool);
    create_alert(tx, env.clock, env.sink, alert);
    tx.commit();
  } catch (const db::DbError& e) {
    warn_lost(alert, e);
  }
}

void resolve_alert(const events::Env& env, const std::string& alert_type, const std::string& title) {
  try {
    auto tx = db::Transaction::write(env.pool);
    if (db::exec(tx.db(), kResolve, now_rfc3339(env.clock), alert_type, title) > 0) {
      events::OnCommit(tx, env.sink)
          .publish(events::Event::make("alert.resolved", nlohmann::json{{"alert_type", alert_type}, {"title", title}}));
    }
    tx.commit();
  } catch (const db::DbError& e) {
    logger()->warn("alerte {} non resolue: {}", alert_type, e.what());
  }
}

}  // namespace zel::alerts

/*
 * Raises and resolves rows of smart_alerts, using the alert type and title together as the key of
 * an open alert. Both overloads of create_alert end in the same count and insert, one on the
 * caller's write and one on a write opened here. Events go through an Announcer tied to that same
 * write, and database errors become log warnings except where the caller's own write has ended.
 */
#include "alerts/create_alert.hpp"

#include <cstdint>

#include "alerts/status.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "db/error.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"

namespace zel::alerts {
namespace {

constexpr const char* kUnresolved =
    "SELECT COUNT(*) FROM smart_alerts WHERE alert_type = ? AND title = ? AND status IN " ZEL_ALERT_OPEN_STATUSES;
constexpr const char* kInsert =
    "INSERT INTO smart_alerts (id, alert_type, level, title, message, module, status, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, 'non_lue', ?)";
// The status condition also keeps alerts resolved earlier from having their resolved_at stamped
// again.
constexpr const char* kResolve =
    "UPDATE smart_alerts SET status = 'resolue', resolved_at = ? "
    "WHERE alert_type = ? AND title = ? AND status IN " ZEL_ALERT_OPEN_STATUSES;

// The count and the insert share the writers' lock, so two checks at once raise one alert.
void insert_unless_pending(db::Database& db, const Clock& clock, events::Announcer& announce, const NewAlert& alert) {
  // Only open alerts block a new one: once the earlier one is resolved, the same type and title
  // inserts a fresh row.
  if (db::query_scalar<std::int64_t>(db, kUnresolved, alert.alert_type, alert.title) > 0) return;
  const auto id = new_id();
  db::exec(db, kInsert, id, alert.alert_type, alert.level, alert.title, alert.message, alert.module,
           now_rfc3339(clock));
  announce.publish(events::Event::make("alert.created", nlohmann::json{{"id", id},
                                                                       {"alert_type", alert.alert_type},
                                                                       {"level", alert.level},
                                                                       {"title", alert.title},
                                                                       {"message", alert.message}}));
}

void warn_lost(const NewAlert& alert, const db::DbError& e) {
  logger()->warn("alerte {} non enregistree: {}", alert.alert_type, e.what());
}

}  // namespace

void create_alert(db::Write& write, const Clock& clock, events::Announcer& announce, const NewAlert& alert) {
  try {
    insert_unless_pending(write.db(), clock, announce, alert);
  } catch (const db::DbError& e) {
    // SQLite undid the failed statement alone unless it ended the caller's write, which then fails.
    if (write.ended()) throw;
    warn_lost(alert, e);
  }
}

// The inner call already drops a refused statement, so the catch here is left with failures that
// ended the write or came from opening or committing it.
void create_alert(const events::Env& env, const NewAlert& alert) {
  try {
    db::write(env.pool, [&](db::Write& w) {
      events::Announcer announce(w, env.sink);
      create_alert(w, env.clock, announce, alert);
    });
  } catch (const db::DbError& e) {
    warn_lost(alert, e);
  }
}

void resolve_alert(const events::Env& env, const std::string& alert_type, const std::string& title) {
  try {
    db::write(env.pool, [&](db::Write& w) {
      // With no open alert the update changes no row and nothing is announced, so repeated calls
      // stay quiet.
      if (db::exec(w.db(), kResolve, now_rfc3339(env.clock), alert_type, title) == 0) return;
      events::Announcer(w, env.sink)
          .publish(events::Event::make("alert.resolved", nlohmann::json{{"alert_type", alert_type}, {"title", title}}));
    });
  } catch (const db::DbError& e) {
    logger()->warn("alerte {} non resolue: {}", alert_type, e.what());
  }
}

}  // namespace zel::alerts

/*
 * Escalates guest calls that have waited too long. A pass reads the delay from the settings, lists
 * the due calls, then stamps each in a write transaction of its own, with an activity row and an
 * event. A call may be answered between the listing and its stamp, so the stamp tests its state
 * again. A database error on one call is logged and the pass goes on, while one in the listing
 * reaches the caller.
 */
#include "tables/escalation.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "common/log.hpp"
#include "common/or_null.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"

namespace zel::tables {
namespace {

// ?2 is "-N minutes": a negative N makes "--N", which SQLite reads as no time at all, so
// nothing is due.
constexpr const char* kDue =
    "SELECT * FROM server_call_requests WHERE status = 'nouveau' AND escalated_at IS NULL "
    "AND datetime(created_at) <= datetime(?, ? || ' minutes') ORDER BY created_at LIMIT ?";
// One pass raises the oldest of a flood; the rest wait for the next passes.
constexpr std::int64_t kCallsPerPass = 100;
// Repeats the state tests of kDue, so a call is stamped at most once even when two passes list it.
constexpr const char* kStamp =
    "UPDATE server_call_requests SET escalated_at = ? WHERE id = ? AND status = 'nouveau' AND escalated_at IS NULL";

nlohmann::json current_settings(settings::SettingsStore& settings) {
  try {
    return *settings.effective();
  } catch (const db::DbError&) {
    // With an empty object escalation_minutes finds nothing and gives its default, so unreadable
    // settings do not stop the pass.
    return nlohmann::json::object();
  }
}

}  // namespace

bool stamp_escalation(db::Pool& pool, const Clock& clock, events::Sink& sink, ServerCallRequest& call,
                      std::int64_t minutes) {
  try {
    auto stamped_at = db::write(pool, [&](db::Write& write) -> std::optional<std::string> {
      auto at = now_rfc3339(clock);
      // No row changed means the call was answered or escalated since it was listed; leaving here
      // skips the activity row and the event.
      if (db::exec(write.db(), kStamp, at, call.id) == 0) return std::nullopt;
      activity::log_activity(write, clock,
                             {.action = "server_call.escalated",
                              .module = "service",
                              .detail = fmt::format("table {} : {} min sans prise en charge", call.table_id, minutes)});
      events::Announcer(write, sink)
          .publish(events::Event::for_table(
              "server_call.escalated", call.table_id,
              nlohmann::json{{"id", call.id}, {"reason", or_null(call.reason)}, {"table_id", call.table_id}}));
      return at;
    });
    if (!stamped_at) return false;
    // Set only once the write has returned, so a failed one leaves the caller's copy unstamped.
    call.escalated_at = std::move(stamped_at);
    return true;
  } catch (const db::DbError& e) {
    logger()->warn("appel {} non escalade: {}", call.id, e.what());
    return false;
  }
}

std::int64_t escalation_minutes(const nlohmann::json& settings) {
  // Only an absent value is replaced: a stored 0 is kept and makes open calls due at once.
  return settings::as_i64(settings::setting_at(settings, {"service", "call_escalation_minutes"}))
      .value_or(kDefaultEscalationMinutes);
}

std::vector<ServerCallRequest> due_calls(db::Pool& pool, const Clock& clock, std::int64_t minutes) {
  auto connection = pool.acquire();
  // With 5 minutes at 12:00 the limit is 11:55, and a call created at 11:55 is due. The connection
  // is released on return, before any stamp starts its write.
  return db::query_all(connection.db(), kDue, ServerCallRequest::from_row, now_rfc3339(clock),
                       fmt::format("-{}", minutes), kCallsPerPass);
}

EscalationPass escalate_due_calls(db::Pool& pool, settings::SettingsStore& settings, const Clock& clock,
                                  events::Sink& sink) {
  EscalationPass pass{escalation_minutes(current_settings(settings)), {}};
  for (auto& call : due_calls(pool, clock, pass.minutes)) {
    // Only the calls this pass stamped itself are reported.
    if (stamp_escalation(pool, clock, sink, call, pass.minutes)) pass.escalated.push_back(std::move(call));
  }
  return pass;
}

void escalate_server_calls(const events::Env& env) { escalate_due_calls(env.pool, env.settings, env.clock, env.sink); }

}  // namespace zel::tables

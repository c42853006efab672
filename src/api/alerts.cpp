/*
 * Serves the alert list and the change of one alert's status to the staff. Both handlers build
 * their reply from SmartAlert rows. The update writes first and then reads the row back, so the
 * reply shows what is stored, resolution time included.
 */
#include "api/alerts.hpp"

#include "alerts/smart_alert.hpp"
#include "alerts/status.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/value_set.hpp"

namespace zel::api {
namespace {

// Critical alerts come first, then the newest within each group. This list has no row limit,
// unlike the full history below.
constexpr const char* kActiveAlerts = "SELECT * FROM smart_alerts WHERE status IN " ZEL_ALERT_OPEN_STATUSES
                                      " ORDER BY CASE WHEN level = 'critique' THEN 0 ELSE 1 END, created_at DESC";
constexpr const char* kAlertLatest = "SELECT * FROM smart_alerts ORDER BY created_at DESC LIMIT 200";
// The first resolution time stays, whatever status comes after it.
constexpr const char* kSetAlertStatus =
    "UPDATE smart_alerts SET status = ?1, "
    "resolved_at = COALESCE(resolved_at, CASE WHEN ?1 = 'resolue' THEN ?2 END) WHERE id = ?3";
constexpr const char* kAlertById = "SELECT * FROM smart_alerts WHERE id = ?";

struct AlertsQuery {
  // Compared as text with "1": a missing key, "true" or an empty value gives the latest 200 alerts
  // of every status.
  std::optional<std::string> active_only;

  static constexpr auto record =
      http::record("AlertsQuery", http::member("active_only", &AlertsQuery::active_only).at_most(kMaxShortText))
          .last_query_value_wins();
};

struct UpdateAlertDto {
  std::string status;

  static constexpr auto record =
      http::record("UpdateAlertDto", http::member("status", &UpdateAlertDto::status).at_most(kMaxShortText));
};

http::Response list_alerts(const AppState& state, http::Request&, AlertsQuery query, const auth::Claims&) {
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), query.active_only == "1" ? kActiveAlerts : kAlertLatest,
                                  alerts::SmartAlert::from_row));
}

http::Response update_alert(const AppState& state, http::Request& request, UpdateAlertDto dto, const auth::Claims&) {
  // Checked before the write, so an unknown status never reaches the column through this route.
  if (!is_one_of(alerts::kAlertStatuses, dto.status)) throw ApiError::bad_request("statut invalide");
  const std::string id(request.param("id"));
  // The values bind to ?1, ?2 and ?3 in this order. The time is passed on every update, but the
  // statement uses it only for 'resolue'.
  db::write_statement(*state.pool, kSetAlertStatus, dto.status, now_rfc3339(*state.clock), id);
  auto connection = state.pool->acquire();
  // An unknown id makes the update match no row without an error; this read is what detects it and
  // gives the not-found reply.
  const auto alert = db::query_optional(connection.db(), kAlertById, alerts::SmartAlert::from_row, id);
  if (!alert) throw ApiError::not_found("alerte");
  return record_reply(*alert);
}

}  // namespace

void register_alert_routes(Routes& routes) {
  routes.get("/api/alerts", with_query<AlertsQuery>(require_staff, list_alerts), Exec::Blocking);
  routes.patch("/api/alerts/:id", with_body<UpdateAlertDto>(require_staff, update_alert));
}

}  // namespace zel::api

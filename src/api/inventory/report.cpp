// Running totals of the inventory work over the whole history.

#include <cstdint>

#include "api/guards.hpp"
#include "api/inventory/routes.hpp"
#include "api/routes.hpp"
#include "db/statement.hpp"

namespace zel::api {
namespace {

// A validated session that is cancelled later takes the status 'annule' and drops out of this
// count.
constexpr const char* kValidatedSessions = "SELECT COUNT(*) FROM inventory_sessions WHERE status = 'valide'";
// Looks at the line's flag alone, whatever the status of its session, so the two totals can move
// independently.
constexpr const char* kAdjustedLines = "SELECT COUNT(*) FROM inventory_items WHERE adjusted = 1";

// Built as a map: "total_adjustments" first.
http::Response inventory_report(const AppState& state, http::Request& request) {
  // Comes before the pool is touched, so a refused caller costs no connection for the counts.
  require_admin_or_gerant(state, request);
  auto connection = state.pool->acquire();
  const auto sessions = db::query_scalar<std::int64_t>(connection.db(), kValidatedSessions);
  const auto adjustments = db::query_scalar<std::int64_t>(connection.db(), kAdjustedLines);
  return json_reply(nlohmann::json{{"validated_sessions", sessions}, {"total_adjustments", adjustments}});
}

}  // namespace

void register_inventory_report_routes(Routes& routes) {
  routes.get("/api/reports/inventory", inventory_report, Exec::Read);
}

}  // namespace zel::api

/*
 * Answers staff with the dashboard's current announcement, or a null "announcement" when there is
 * none.
 */
#include "api/announcements.hpp"

#include "announcements/fetch.hpp"
#include "api/guards.hpp"
#include "api/routes.hpp"

namespace zel::api {
namespace {

http::Response active_announcement(const AppState& state, http::Request& request) {
  // Comes first, so that a refused caller triggers no call to the hosted service.
  require_staff(state, request);
  const auto announcement =
      announcements::fetch_active_announcement(state.data_dir, announcements::kDashboardPlacement);
  return json_reply(nlohmann::json{{"announcement", announcement ? announcement->to_json() : nlohmann::json()}});
}

}  // namespace

void register_announcement_routes(Routes& routes) {
  routes.get("/api/announcements/active", active_announcement, Exec::Blocking);
}

}  // namespace zel::api

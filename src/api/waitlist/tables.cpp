// Staff offer a free table to a waiting party, and confirm it seated.

#include <cstddef>
#include <string>

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "api/waitlist/routes.hpp"
#include "state/engine_env.hpp"
#include "waitlist/offers.hpp"

namespace zel::api {
namespace {

// The record is named "AssignTableDto", unlike the struct, so a search for one name does not find
// the other.
struct AssignWaitlistTableDto {
  std::string table_id;

  static constexpr auto record = http::record(
      "AssignTableDto", http::member("table_id", &AssignWaitlistTableDto::table_id).at_most(kMaxIdText, "table"));
};

// The path gives the waiting entry and the body gives the table. Neither is looked up here: both
// ids go on to the waitlist function, and the reply carries no entry.
http::Response assign_waitlist_table(const AppState& state, http::Request& request, AssignWaitlistTableDto dto,
                                     const auth::Claims& caller) {
  waitlist::assign_waitlist_table(engine_env(state), std::string(request.param("id")), dto.table_id, caller.sub);
  return ok_reply();
}

// Nothing wraps this handler with a gate, so the guard must run before the seating is confirmed.
http::Response confirm_seated(const AppState& state, http::Request& request) {
  const auto caller = require_admin_gerant_chef_service_or_serveur(state, request);
  waitlist::confirm_waitlist_seated(engine_env(state), std::string(request.param("id")), caller.sub);
  return ok_reply();
}

}  // namespace

// Only the assignment has a body, so its gate is passed to with_body; confirm_seated is registered
// bare.
void register_waitlist_table_routes(Routes& routes) {
  routes.post("/api/waitlist/:id/assign-table",
              with_body<AssignWaitlistTableDto>(require_admin_gerant_chef_service_or_serveur, assign_waitlist_table));
  routes.post("/api/waitlist/:id/confirm-seated", confirm_seated);
}

}  // namespace zel::api

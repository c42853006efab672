// Staff move an entry to another status, or mark its party absent.

#include <cstddef>
#include <optional>
#include <string>

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "api/waitlist/routes.hpp"
#include "state/engine_env.hpp"
#include "waitlist/status.hpp"

namespace zel::api {
namespace {

// No list of statuses is checked here: beyond its length limit, the text goes to
// update_waitlist_status as it was sent.
struct UpdateStatusDto {
  std::string status;
  std::optional<std::string> reason;

  static constexpr auto record =
      http::record("UpdateStatusDto", http::member("status", &UpdateStatusDto::status).at_most(kMaxShortText),
                   http::member("reason", &UpdateStatusDto::reason).at_most(kMaxReasonText, "motif").or_default());
};

// The entry comes from the path and the author from the caller's claims, so the body cannot name
// either. The reply is the entry as update_waitlist_status returns it.
http::Response update_status(const AppState& state, http::Request& request, UpdateStatusDto dto,
                             const auth::Claims& caller) {
  const auto entry = waitlist::update_waitlist_status(engine_env(state), {.entry_id = std::string(request.param("id")),
                                                                          .status = dto.status,
                                                                          .user_id = caller.sub,
                                                                          .reason = dto.reason});
  return record_reply(entry);
}

// There is no body, so the route is registered without with_body and the handler calls the guard
// itself. That call must stay first, before anything is changed; it also gives the id of the staff
// member who acts.
http::Response mark_absent(const AppState& state, http::Request& request) {
  const auto caller = require_admin_gerant_chef_service_or_serveur(state, request);
  waitlist::mark_waitlist_absent(engine_env(state), std::string(request.param("id")), caller.sub);
  return ok_reply();
}

}  // namespace

// The ":id" in these paths is the name the handlers ask request.param for, so both must change
// together.
void register_waitlist_status_routes(Routes& routes) {
  routes.patch("/api/waitlist/:id/status",
               with_body<UpdateStatusDto>(require_admin_gerant_chef_service_or_serveur, update_status));
  routes.post("/api/waitlist/:id/absent", mark_absent);
}

}  // namespace zel::api

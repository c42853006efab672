#include <optional>
#include <string>

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/reservations/record.hpp"
#include "api/reservations/routes.hpp"
#include "api/reservations/status.hpp"
#include "api/routes.hpp"
#include "db/statement.hpp"

namespace zel::api {
namespace {

namespace rs = reservation_status;

constexpr const char* kAppendNote = "UPDATE reservations SET notes = COALESCE(notes || ' | ', '') || ? WHERE id = ?";

// Absent, null or an empty array: no reason. An empty text is a reason.
struct CancelDto {
  std::optional<std::string> reason;

  static constexpr auto record = http::record(
      "CancelDto", http::member("reason", &CancelDto::reason).at_most(kMaxReasonText, "motif").or_default());
};

// The moves that take no body: any body sent is ignored.
Handler move_to(const char* target) {
  return [target](const AppState& state, http::Request& request) {
    const auto caller = require_admin_gerant_or_chef_service(state, request);
    return record_reply(set_reservation_status(state, caller, std::string(request.param("id")), target));
  };
}

// The note goes with the move, so a refused cancellation leaves the notes as they were.
http::Response cancel_reservation(const AppState& state, http::Request& request, CancelDto dto,
                                  const auth::Claims& caller) {
  const std::string id(request.param("id"));
  AlongWithStatus note;
  if (dto.reason) {
    note = [&](db::Database& db) { db::exec(db, kAppendNote, "Annulation : " + *dto.reason, id); };
  }
  return record_reply(set_reservation_status(state, caller, id, rs::kCancelled, note));
}

}  // namespace

void register_reservation_status_routes(Routes& routes) {
  routes.post("/api/reservations/:id/confirm", move_to(rs::kConfirmed));
  routes.post("/api/reservations/:id/arrived", move_to(rs::kArrived));
  routes.post("/api/reservations/:id/no-show", move_to(rs::kNoShow));
  routes.post("/api/reservations/:id/complete", move_to(rs::kCompleted));
  routes.post("/api/reservations/:id/cancel",
              with_body<CancelDto>(require_admin_gerant_or_chef_service, cancel_reservation));
}

}  // namespace zel::api

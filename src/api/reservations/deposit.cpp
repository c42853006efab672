/*
 * Marks a reservation's paid deposit as refunded, once, and replies with the updated row. The
 * caller's role and deposit right are checked first; the state of the deposit and the no-show
 * policy are then checked in the same write that sets the mark.
 */
#include <string>

#include "api/guards.hpp"
#include "api/reservations/record.hpp"
#include "api/reservations/routes.hpp"
#include "api/reservations/status.hpp"
#include "api/routes.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"

namespace zel::api {
namespace {

// Leaves deposit_paid as it is, so a refunded deposit has both flags set.
constexpr const char* kMarkRefunded = "UPDATE reservations SET deposit_refunded = 1, updated_at = ? WHERE id = ?";

// A settings document that cannot be read forfeits nothing.
bool no_show_forfeits_deposit(const AppState& state) {
  try {
    const auto document = state.settings->effective();
    return settings::switched_on(settings::setting_at(*document, {"reservations", "forfeit_deposit_on_no_show"}));
  } catch (const db::DbError&) {
    return false;
  }
}

// A record of money handed back, not a payment: the deposit payment of a seated party stays.
http::Response refund_deposit(const AppState& state, http::Request& request) {
  check_deposit_right(state, require_admin_gerant_or_chef_service(state, request));
  const std::string id(request.param("id"));
  // Loading inside the write bases the checks on the row about to change. A repeated request finds
  // deposit_refunded at 1 and gets 400.
  const auto refunded = db::write(*state.pool, [&](db::Database& db) {
    const auto stored = load_reservation(db, id);
    if (stored.deposit_paid == 0) throw ApiError::bad_request("aucun acompte paye sur cette reservation");
    if (stored.deposit_refunded != 0) throw ApiError::bad_request("acompte deja rembourse");
    // The settings are read only for a no-show; with another status the policy cannot block the
    // refund.
    if (stored.status == reservation_status::kNoShow && no_show_forfeits_deposit(state)) {
      throw ApiError::bad_request("acompte perdu (no-show) selon la politique configuree -- remboursement refuse");
    }
    db::exec(db, kMarkRefunded, now_rfc3339(*state.clock), id);
    return read_back_reservation(db, id);
  });
  return record_reply(refunded);
}

}  // namespace

void register_reservation_deposit_routes(Routes& routes) {
  routes.post("/api/reservations/:id/refund-deposit", refund_deposit);
}

}  // namespace zel::api

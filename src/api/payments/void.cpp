/*
 * Voids a payment and lists the latest ones. A void keeps the row and marks it with the time, the
 * user and the reason. write_void does this in one write transaction, together with the activity
 * rows, the check of what the order is still covered for and the event, so a throw on the way
 * undoes them together.
 */
#include <fmt/format.h>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/payments/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/decimal_text.hpp"
#include "common/text.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "orders/load.hpp"
#include "payments/records.hpp"

namespace zel::api {
namespace {

// The status condition lets only one of two simultaneous voids through.
constexpr const char* kVoid =
    "UPDATE payments SET status = 'annule', voided_at = ?, voided_by_user_id = ?, void_reason = ? "
    "WHERE id = ? AND status = 'valide'";
// The rowid settles the order of payments created at the same instant, so the list is stable
// between reads. Payments beyond the newest 500 are not listed.
constexpr const char* kVoidLatest = "SELECT * FROM payments ORDER BY created_at DESC, rowid DESC LIMIT 500";

// The reason must be sent, and void_payment also refuses one made of white space.
struct VoidPaymentDto {
  std::string reason;

  static constexpr auto record =
      http::record("VoidPaymentDto", http::member("reason", &VoidPaymentDto::reason).at_most(kMaxReasonText));
};

// The void never changes the order: a paid order left short only leaves a row asking for a
// reconciliation.
void report_shortfall(db::Write& write, const Clock& clock, const std::string& user_id, const orders::Order& order) {
  if (order.status != "paid") return;
  // The caller has already run the void on this transaction, so the total is read with the void in
  // place.
  const auto paid = payments::valid_total(write.db(), order.id);
  // Take an order of 100 paid by 60 and 40: voiding the 40 leaves 60, and a gap beyond the
  // tolerance is logged. An order that was overpaid and is still covered logs nothing.
  if (!(order.total > paid + payments::kPaymentTolerance)) return;
  activity::log_activity(write, clock,
                         {.user_id = user_id,
                          .action = "payment.void_creates_shortfall",
                          .module = "caisse",
                          .detail = fmt::format("commande {} : {} paye sur {} apres annulation, reconciliation requise",
                                                order.order_number, decimal_text(paid), decimal_text(order.total))});
}

// Expects a reason already trimmed and not empty, as void_payment passes it.
payments::Payment write_void(db::Write& w, const AppState& state, const std::string& user_id, const std::string& id,
                             const std::string& reason) {
  auto& db = w.db();
  // The lookup tells an unknown id from a payment already voided, since the UPDATE changes no row
  // in either case.
  const auto payment = payments::find_payment(db, id);
  if (!payment) throw ApiError::not_found("paiement");
  if (db::exec(db, kVoid, now_rfc3339(*state.clock), user_id, reason, id) == 0) {
    throw ApiError::bad_request("ce paiement est deja annule");
  }
  activity::log_activity(w, *state.clock,
                         {.user_id = user_id,
                          .action = "payment.voided",
                          .module = "caisse",
                          .detail = fmt::format("{} {} ({})", payment->method, decimal_text(payment->amount), reason)});
  // The order gives the status and total for the shortfall check, and the table the event is
  // addressed to.
  const auto order = orders::load_order(db, payment->order_id);
  report_shortfall(w, *state.clock, user_id, order);
  // The payment found above still shows the row before the void, so it is read again for the reply
  // and the event.
  auto voided = payments::read_back_payment(db, id);
  events::Announcer(w, *state.events).publish({"payment.voided", order.table_id, nlohmann::json(db::to_value(voided))});
  return voided;
}

http::Response void_payment(const AppState& state, http::Request& request, VoidPaymentDto dto,
                            const auth::Claims& caller) {
  // The trimmed text is what gets stored and logged: "  erreur  " becomes "erreur".
  const auto reason = trim_white_space(dto.reason);
  if (reason.empty()) throw ApiError::bad_request("une raison est requise pour annuler un paiement");
  const std::string id(request.param("id"));
  return json_reply(
      db::to_value(db::write(*state.pool, [&](db::Write& w) { return write_void(w, state, caller.sub, id, reason); })));
}

// No body is read here, so the handler calls its guard itself, and does so before taking a
// connection from the pool.
http::Response list_payments(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  auto connection = state.pool->acquire();
  return json_reply(payments::to_json(db::query_all(connection.db(), kVoidLatest, payments::Payment::from_row)));
}

}  // namespace

// Voiding and listing ask for the same admin or manager guard, a stricter one than the staff guard
// on creation.
void register_payment_void_routes(Routes& routes) {
  routes.post("/api/payments/:id/void", with_body<VoidPaymentDto>(require_admin_or_gerant, void_payment));
  routes.get("/api/payments", list_payments, Exec::Read);
}

}  // namespace zel::api

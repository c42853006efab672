/*
 * Takes a payment for an order. The route first refuses what can be judged without a row, then
 * record_payment does the rest in one write transaction: the replay lookup, the order's status,
 * the insert, the move to paid when the sum covers the total, the activity row and the events.
 * record_payment does not repeat the checks on amount, method and rights, so a caller that skips
 * the route must have made them.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/payments/create.hpp"
#include "api/payments/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "auth/role.hpp"
#include "common/bounds.hpp"
#include "common/decimal_text.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "orders/load.hpp"
#include "orders/status_change.hpp"
#include "payments/records.hpp"

namespace zel::api {
namespace {

using orders::OrderStatus;

constexpr std::array<std::string_view, 7> kMethods = {"especes",       "mobile_money", "carte", "virement",
                                                      "credit_client", "offert",       "autre"};

// Matches on the key alone, so a payment voided since, or made for another order, is also found as
// a replay.
constexpr const char* kByKey = "SELECT * FROM payments WHERE idempotency_key = ?";

// The refusals that need no database row, in the order the cash desk learns of them.
void check_request(const AppState& state, const auth::Claims& caller, const CreatePaymentDto& dto) {
  // An unknown role is a bad request, while a known role without the right is forbidden.
  const auto role = auth::parse_role(caller.role);
  if (!role) throw ApiError::bad_request(auth::unknown_role_message(caller.role));
  if (!holds_right(state, caller, *role, "payments.create")) throw ApiError::forbidden();
  if (std::find(kMethods.begin(), kMethods.end(), dto.method) == kMethods.end()) {
    throw ApiError::bad_request("mode de paiement invalide");
  }
  // Written as a negation so that NaN is refused too: NaN > 0 is false, but NaN <= 0 would be
  // false as well.
  if (!(dto.amount > 0)) throw ApiError::bad_request("le montant doit etre positif");
  bounds::checked_amount(dto.amount);
  if (dto.received_amount) bounds::checked_amount(*dto.received_amount);
  // A request without a discount reads as 0 and needs no second right.
  if (dto.discount > 0 && !holds_right(state, caller, *role, "orders.discount")) throw ApiError::forbidden();
  bounds::checked_amount(dto.discount);
}

http::Response create_payment(const AppState& state, http::Request&, CreatePaymentDto dto, const auth::Claims& caller) {
  check_request(state, caller, dto);
  return json_reply(db::to_value(record_payment(state, caller, dto)));
}

// A screen that hears of the payment already knows that the order is paid.
void announce_payment(db::Database& db, events::Announcer& announce, const payments::Payment& payment,
                      const std::optional<std::string>& table_id, const std::optional<orders::StatusChange>& paid) {
  const events::Event created{"payment.created", table_id, nlohmann::json(db::to_value(payment))};
  // When the order moved to paid, the payment's event is handed to announce_status_change rather
  // than published here, so it goes out once on either path.
  if (paid) {
    orders::announce_status_change(db, announce, *paid, {created});
  } else {
    announce.publish(created);
  }
}

}  // namespace

// The replay, the order's status, the sum already paid, the insert and the move to paid share
// one write: two partial payments arriving together cannot both miss the
// completion, and no payment is stored while its request answers that the move to paid was
// refused (a retry with a fresh key would pay twice).
payments::Payment record_payment(const AppState& state, const auth::Claims& caller, const CreatePaymentDto& dto) {
  return db::write(*state.pool, [&](db::Write& write) {
    auto& db = write.db();
    std::optional<std::string> key;
    // An empty key counts as no key: otherwise two unrelated payments sent with "" would pass for
    // replays of each other.
    if (dto.idempotency_key && !dto.idempotency_key->empty()) key = dto.idempotency_key;
    if (key) {
      // The replay is answered before the order is loaded. The first request may have moved the
      // order to paid, and the status check below would then refuse its retry.
      if (auto stored = db::query_optional(db, kByKey, payments::Payment::from_row, *key)) {
        return std::move(*stored);
      }
      check_length("idempotency_key", *key, kMaxKeyText);
    }

    const auto order = orders::load_order(db, dto.order_id);
    const auto status = orders::parse_status(order.status);
    if (!status) throw ApiError::bad_request(orders::unknown_status_message(order.status));
    // An order already paid fails here too, so it takes no further payment under a new key.
    if (*status != OrderStatus::Served && *status != OrderStatus::BillRequested) {
      throw ApiError::bad_request("la commande doit etre servie avant encaissement");
    }
    // Read before the insert, because the comparison with the order's total adds dto.amount
    // itself; read afterwards, the new payment would count twice.
    const auto already_paid = payments::valid_total(db, order.id);

    std::optional<double> change;
    // Received 50 for an amount of 42.5 gives 7.5 in change; received 40 gives 0, not a negative
    // figure. Without a received amount the change stays NULL.
    if (dto.received_amount) change = std::max(*dto.received_amount - dto.amount, 0.0);
    const auto id = new_id();
    payments::insert_payment(db, {.id = id,
                                  .order_id = order.id,
                                  .method = dto.method,
                                  .amount = dto.amount,
                                  .received_amount = dto.received_amount,
                                  .change_amount = change,
                                  .discount = dto.discount,
                                  .created_by_user_id = caller.sub,
                                  .created_at = now_rfc3339(*state.clock),
                                  .idempotency_key = key});
    // The reply and the event carry the row as stored, including columns the insert does not name,
    // such as the status.
    auto payment = payments::read_back_payment(db, id);

    std::optional<orders::StatusChange> paid;
    // With a total of 100 and 60 already paid, a payment of 40 reaches 100 and moves the order to
    // paid. A payment of 30 reaches 90, and the order moves only if the tolerance covers the
    // missing 10. The discount has no part in this sum.
    if ((already_paid + dto.amount) + payments::kPaymentTolerance >= order.total) {
      paid = orders::change_order_status(write, *state.clock,
                                         {.order_id = order.id, .target = OrderStatus::Paid, .user_id = caller.sub});
    }
    activity::log_activity(write, *state.clock,
                           {.user_id = caller.sub,
                            .action = "payment.created",
                            .module = "caisse",
                            .detail = fmt::format("{} {}", dto.method, decimal_text(dto.amount))});
    events::Announcer announce(write, *state.events);
    announce_payment(db, announce, payment, order.table_id, paid);
    return payment;
  });
}

void register_payment_creation_routes(Routes& routes) {
  // The guard only admits staff; the payments.create right is tested in check_request.
  routes.post("/api/payments", with_body<CreatePaymentDto>(require_staff, create_payment));
}

}  // namespace zel::api

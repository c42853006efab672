/*
 * Charges guest writes to their table's budget in two steps. Building a GuestSpend reserves a
 * guess through guest_charge, and paid() settles it with the size of the reply, so the object must
 * exist before the write and the reply must pass through it afterwards. check_waiting_lines is a
 * separate bound, counted from the stored lines and not from the budget.
 */
#include "api/orders/guest_pace.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "common/api_error.hpp"
#include "db/statement.hpp"

namespace zel::api {
namespace {

// Lines still pending on orders the kitchen has not accepted (draft or sent).
constexpr const char* kWaitingLines =
    "SELECT COUNT(*) FROM order_items i JOIN orders o ON o.id = i.order_id "
    "WHERE o.table_id = ? AND o.status IN ('draft', 'sent') AND i.status = 'pending'";

// The texts of an order and its lines, in bytes.
constexpr const char* kOrderTextBytes =
    "SELECT COALESCE(SUM(LENGTH(CAST(name_snapshot AS BLOB)) + LENGTH(CAST(COALESCE(options_json, '') AS BLOB)) + "
    "LENGTH(CAST(COALESCE(notes, '') AS BLOB))), 0) + (SELECT LENGTH(CAST(COALESCE(notes_client, '') AS BLOB)) + "
    "LENGTH(CAST(COALESCE(notes_kitchen, '') AS BLOB)) FROM orders WHERE id = ?1) "
    "FROM order_items WHERE order_id = ?1";

tables::GuestBudget::Charge guest_charge(const AppState& state, const std::string& table_id, std::int64_t guess) {
  auto charge = state.guest_budget->reserve(table_id, guess, state.clock->now());
  if (!charge) throw ApiError(429, kTableMustWait);
  return std::move(*charge);
}

std::int64_t request_bytes(const http::Request& request) { return static_cast<std::int64_t>(request.body.size()); }

}  // namespace

GuestSpend::GuestSpend(const AppState& state, const http::Request& request, const auth::GuestSession& guest)
    : clock_(state.clock) {
  charge_.emplace(guest_charge(state, guest.table_id, request_bytes(request)));
}

GuestSpend::GuestSpend(const AppState& state, const http::Request& request, const auth::StaffOrGuest& caller,
                       const std::string& order_id)
    : clock_(state.clock) {
  const auto* guest = std::get_if<auth::GuestSession>(&caller);
  // For staff charge_ stays empty, which makes paid() hand the reply back untouched.
  if (!guest) return;
  auto connection = state.pool->acquire();
  const auto stored = db::query_scalar<std::int64_t>(connection.db(), kOrderTextBytes, order_id);
  // A request of 200 bytes on an order whose texts take 1500 reserves 1700.
  charge_.emplace(guest_charge(state, guest->table_id, request_bytes(request) + stored));
}

http::Response GuestSpend::paid(http::Response reply) {
  // A reply outside 200 to 299 leaves the charge unpaid, and a write that throws never gets here.
  if (charge_ && reply.status >= 200 && reply.status < 300) {
    charge_->pay(static_cast<std::int64_t>(reply.body.size()), clock_->now());
  }
  return reply;
}

void check_waiting_lines(db::Database& db, const std::string& table_id, std::size_t new_lines) {
  const auto waiting = static_cast<std::size_t>(db::query_scalar<std::int64_t>(db, kWaitingLines, table_id));
  // Lines are counted, not portions: one line of quantity 5 counts once. With 98 waiting, 2 more
  // make 100 and pass, while 3 more make 101 and are refused.
  if (waiting + new_lines > kMaxGuestWaitingLines) {
    throw ApiError(429, fmt::format("trop d'articles en attente de la cuisine pour cette table ({} au plus), "
                                    "reessayez quand elle les aura pris",
                                    kMaxGuestWaitingLines));
  }
}

}  // namespace zel::api

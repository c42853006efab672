#include "api/orders/guest_pace.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "api/request_limits.hpp"
#include "common/api_error.hpp"
#include "db/statement.hpp"

namespace zel::api {
namespace {

// Lines still pending on orders the kitchen has not accepted (draft or sent).
constexpr const char* kWaitingLines =
    "SELECT COUNT(*) FROM order_items i JOIN orders o ON o.id = i.order_id "
    "WHERE o.table_id = ? AND o.status IN ('draft', 'sent') AND i.status = 'pending'";

}  // namespace

void pace_guest_order(const AppState& state, const http::Request& request, const auth::GuestSession& guest) {
  const auto now = state.clock->now();
  check_rate(*state.guest_orders_by_session, guest.session_id, now);
  check_rate(*state.guest_orders_by_address, request.remote_ip, now);
}

void check_waiting_lines(db::Database& db, const std::string& table_id, std::size_t new_lines) {
  const auto waiting = static_cast<std::size_t>(db::query_scalar<std::int64_t>(db, kWaitingLines, table_id));
  if (waiting + new_lines > kMaxGuestWaitingLines) {
    throw ApiError(429, fmt::format("trop d'articles en attente de la cuisine pour cette table ({} au plus), "
                                    "reessayez quand elle les aura pris",
                                    kMaxGuestWaitingLines));
  }
}

}  // namespace zel::api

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

std::size_t waiting_lines(db::Pool& pool, const std::string& table_id) {
  auto connection = pool.acquire();
  return static_cast<std::size_t>(db::query_scalar<std::int64_t>(connection.db(), kWaitingLines, table_id));
}

}  // namespace

void pace_guest_order(const AppState& state, const http::Request& request, const auth::GuestSession& guest,
                      std::size_t new_lines) {
  const auto now = state.clock->now();
  check_rate(*state.guest_orders_by_session, guest.session_id, now);
  check_rate(*state.guest_orders_by_address, request.remote_ip, now);
  if (waiting_lines(*state.pool, guest.table_id) + new_lines > kMaxGuestWaitingLines) {
    throw ApiError(429, fmt::format("trop d'articles en attente de la cuisine pour cette table ({} au plus), "
                                    "reessayez quand elle les aura pris",
                                    kMaxGuestWaitingLines));
  }
}

}  // namespace zel::api

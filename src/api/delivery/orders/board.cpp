/*
 * Reads delivery orders in three ways: the board of open ones, the caller's own, and one order in
 * detail. The first two share a selection that joins an order to its ticket and, if there is one,
 * its driver; each adds its own filter and sorts oldest first. The board's text is built by a
 * function outside the anonymous namespace, so it can be had without an HTTP request.
 */
#include "api/delivery/orders/board.hpp"

#include <vector>

#include "api/delivery/orders/replies.hpp"
#include "api/delivery/orders/routes.hpp"
#include "api/guards.hpp"
#include "api/recent_reply.hpp"
#include "api/routes.hpp"
#include "db/statement.hpp"
#include "delivery/ticket.hpp"
#include "orders/load.hpp"
#include "orders/status.hpp"

namespace zel::api {
namespace {

// The driver is left-joined so that a ticket not yet assigned stays on the board, with a null
// driver_name. The text stops inside the WHERE clause, after a space, so what follows must begin
// with AND.
#define ZEL_DELIVERY_BOARD_SELECTION                                                                                 \
  "SELECT o.id, o.order_number, o.status, o.total, o.extra_minutes, o.priority, o.created_at, "                      \
  "d.id AS delivery_order_id, d.customer_name, d.customer_phone, d.address, d.district, d.landmark, "                \
  "d.delivery_zone_id, d.delivery_fee, d.driver_id, dr.name AS driver_name, d.delivery_status, d.payment_method, "   \
  "d.amount_to_collect, d.notes, d.failure_reason\n"                                                                 \
  "FROM orders o JOIN delivery_orders d ON d.order_id = o.id LEFT JOIN delivery_drivers dr ON dr.id = d.driver_id\n" \
  "WHERE o.order_type = 'delivery' "

constexpr const char* kDeliveryBoard =
    ZEL_DELIVERY_BOARD_SELECTION "AND o.status NOT IN " ZEL_ORDER_CLOSED_STATUSES " ORDER BY o.created_at ASC";
// A driver's own: through every driver record linked to the login, whatever the order's status,
// so from the drivers and their tickets on the road rather than from the open orders.
constexpr const char* kMine = ZEL_DELIVERY_BOARD_SELECTION
    "AND dr.user_id = ? AND d.delivery_status NOT IN " ZEL_DELIVERY_CLOSED_STATUSES " ORDER BY o.created_at ASC";

#undef ZEL_DELIVERY_BOARD_SELECTION

// Has no guard of its own: the check is handed to from_last_second at registration, and another
// route to this handler would have to bring one too.
http::Response delivery_board(const AppState& state, http::Request&) {
  auto connection = state.pool->acquire();
  return http::Response::json(200, delivery_board_json(connection.db()));
}

http::Response list_my_delivery_orders(const AppState& state, http::Request& request) {
  const auto caller = require_staff(state, request);
  auto connection = state.pool->acquire();
  // The login comes from the guard's claims, not from the request, so a caller cannot ask for
  // someone else's list. Unassigned tickets have a null dr.user_id and never match.
  return list_reply(db::query_all(connection.db(), kMine, DeliveryBoardRow::from_row, caller.sub));
}

http::Response get_delivery_order(const AppState& state, http::Request& request) {
  const std::string order_id(request.param("id"));
  require_staff(state, request);
  auto connection = state.pool->acquire();
  // The order with its items and the delivery ticket are loaded separately, both by the order's
  // id, not the ticket's.
  const auto order = orders::load_order_with_items(connection.db(), order_id);
  return delivery_detail_reply(order, delivery::load_delivery_order(connection.db(), order_id));
}

}  // namespace

// Needs only a database handle, so the caller decides which connection or transaction it reads
// through.
std::string delivery_board_json(db::Database& db) {
  std::string body;
  JsonWriter out(body);
  write_list(out, db::query_all(db, kDeliveryBoard, DeliveryBoardRow::from_row));
  return body;
}

void register_delivery_board_routes(Routes& routes) {
  routes.get("/api/delivery/orders", from_last_second(delivery_board, require_staff), Exec::Read);
  // "mine" would also fit the :id pattern of the next route; the fixed path is registered first.
  routes.get("/api/delivery/orders/mine", list_my_delivery_orders, Exec::Read);
  routes.get("/api/delivery/orders/:id", get_delivery_order);
}

}  // namespace zel::api

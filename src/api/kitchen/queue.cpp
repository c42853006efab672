/*
 * Serves the kitchen's queue and moves its orders and lines forward. The queue is written straight
 * from two ordered reads into the reply's text, while each step passes an id and the caller to the
 * orders engine and replies with the order that comes back.
 */
#include <string>

#include "api/guards.hpp"
#include "api/kitchen/queue.hpp"
#include "api/kitchen/routes.hpp"
#include "api/routes.hpp"
#include "common/json_writer.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "orders/line_ready.hpp"
#include "orders/status_change.hpp"
#include "state/engine_env.hpp"

namespace zel::api {
namespace {

using orders::OrderStatus;

// Both reads on one snapshot, so that each order comes with its lines as they were then.
void write_queue(db::Pool& pool, JsonWriter& out) {
  auto tx = db::Transaction::read(pool);
  db::Rows open(tx.db(), kQueueOrders);
  // Both statements sort first by the order's created_at and rowid, which lets the writer pair
  // lines with orders in one pass; a change to one sort needs the same change in the other.
  db::Rows lines(tx.db(), kQueueLines);
  orders::write_json(out, open, lines);
}

http::Response list_kitchen_orders(const AppState& state, http::Request& request) {
  require_admin_gerant_or_chef_cuisine(state, request);
  // Shared by all calls of this handler: the size of one reply prepares the buffer of the next.
  static ReplySize last_size;
  auto body = last_size.buffer();
  JsonWriter out(body);
  write_queue(*state.pool, out);
  // Must come before the move below, after which body no longer holds the reply.
  last_size.remember(body.size());
  return http::Response::json(200, std::move(body));
}

// One kitchen step: the status machine decides whether the order may take it.
template <OrderStatus target>
http::Response step_order(const AppState& state, http::Request& request) {
  const auto caller = require_admin_gerant_or_chef_cuisine(state, request);
  return kitchen_order_reply(orders::change_order_status(
      engine_env(state), {.order_id = std::string(request.param("id")), .target = target, .user_id = caller.sub}));
}

// The path names a line, not an order, yet the reply is the whole order.
http::Response mark_item_ready(const AppState& state, http::Request& request) {
  const auto caller = require_admin_gerant_or_chef_cuisine(state, request);
  return kitchen_order_reply(
      orders::mark_item_ready(engine_env(state), std::string(request.param("item_id")), caller.sub));
}

}  // namespace

void register_kitchen_queue_routes(Routes& routes) {
  routes.get("/api/kitchen/orders", list_kitchen_orders, Exec::Read);
  // The target is fixed at compile time by the route, so the request cannot name a status of its
  // own.
  routes.post("/api/kitchen/orders/:id/accept", step_order<OrderStatus::KitchenAccepted>);
  routes.post("/api/kitchen/orders/:id/start", step_order<OrderStatus::Preparing>);
  routes.post("/api/kitchen/orders/:id/ready", step_order<OrderStatus::Ready>);
  routes.post("/api/kitchen/items/:item_id/ready", mark_item_ready);
}

}  // namespace zel::api

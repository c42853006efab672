#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
std::vector<orders::OrderWithItems> read_queue(db::Pool& pool) {
  auto tx = db::Transaction::read(pool);
  auto open = db::query_all(tx.db(), kQueueOrders, orders::Order::from_row);
  std::vector<orders::OrderWithItems> queue;
  queue.reserve(open.size());
  for (auto& order : open) {
    queue.push_back({std::move(order), {}});
  }
  // Keyed by views of the ids the queue holds: it is not resized from here on.
  std::unordered_map<std::string_view, std::vector<orders::OrderItem>*> lines_of;
  lines_of.reserve(queue.size());
  for (auto& entry : queue) lines_of.emplace(entry.order.id, &entry.items);
  for (auto& line : db::query_all(tx.db(), kQueueLines, orders::OrderItem::from_row)) {
    lines_of.at(line.order_id)->push_back(std::move(line));
  }
  tx.commit();
  return queue;
}

http::Response list_kitchen_orders(const AppState& state, http::Request& request) {
  require_admin_gerant_or_chef_cuisine(state, request);
  const auto queue = read_queue(*state.pool);
  static ReplySize last_size;
  auto body = last_size.buffer();
  JsonWriter out(body);
  out.begin_array();
  for (const auto& order : queue) orders::write_json(out, order);
  out.end_array();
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

http::Response mark_item_ready(const AppState& state, http::Request& request) {
  const auto caller = require_admin_gerant_or_chef_cuisine(state, request);
  return kitchen_order_reply(
      orders::mark_item_ready(engine_env(state), std::string(request.param("item_id")), caller.sub));
}

}  // namespace

void register_kitchen_queue_routes(Routes& routes) {
  routes.get("/api/kitchen/orders", list_kitchen_orders, Exec::Read);
  routes.post("/api/kitchen/orders/:id/accept", step_order<OrderStatus::KitchenAccepted>);
  routes.post("/api/kitchen/orders/:id/start", step_order<OrderStatus::Preparing>);
  routes.post("/api/kitchen/orders/:id/ready", step_order<OrderStatus::Ready>);
  routes.post("/api/kitchen/items/:item_id/ready", mark_item_ready);
}

}  // namespace zel::api

#pragma once
// The kitchen family's routes, registered by concern; register_kitchen_routes calls them all.

#include "http/message.hpp"
#include "orders/order.hpp"

namespace zel::api {
class Routes;

// The kitchen screen: its queue, the order's steps and lines, extra time and priority,
// stock-outs and calls for a server; every route for admin, gerant and chef_cuisine.
void register_kitchen_routes(Routes& routes);

void register_kitchen_queue_routes(Routes& routes);
void register_kitchen_mark_routes(Routes& routes);
void register_kitchen_alert_routes(Routes& routes);

// 200 with the order in its reply form.
inline http::Response kitchen_order_reply(const orders::OrderWithItems& order) {
  return http::Response::json(200, orders::json_text(order));
}

}  // namespace zel::api

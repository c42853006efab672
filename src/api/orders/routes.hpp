#pragma once
// The order family's routes, registered by concern; register_order_routes calls them all.

#include <optional>
#include <string>

#include "auth/authenticate.hpp"
#include "http/message.hpp"
#include "orders/order.hpp"
#include "state/app_state.hpp"

namespace zel::api {
class Routes;

void register_order_routes(Routes& routes);

// 200 with the order in its reply form.
http::Response order_reply(const orders::OrderWithItems& order);

// Who acts on the order's history and activity: the staff member, or nobody for a guest.
std::optional<std::string> acting_user(const auth::StaffOrGuest& caller);

void register_order_read_routes(Routes& routes);
void register_order_move_routes(Routes& routes);
void register_order_line_routes(Routes& routes);
void register_order_regroup_routes(Routes& routes);

}  // namespace zel::api

#pragma once
// The kitchen finishing one line of an order. The line, its order's status and the count of
// open lines are read, and the line written, in one write transaction, so that a refusal
// writes nothing and two screens finishing the last two lines together cannot both see one
// line still open. With no open line left the order moves to ready in that same transaction.

#include <string>

#include "events/env.hpp"
#include "orders/order.hpp"

namespace zel::orders {

// The order with its lines as stored afterwards. An order in kitchen_accepted whose last open
// line is marked goes through preparing to ready, both moves recorded and announced as the
// status machine does them; otherwise the screens hear "order.partially_ready". Throws
// OrderError: NotFound (no such line, or its order is gone), Invalid (an unreadable stored
// status, an order neither kitchen_accepted nor preparing, a line already ready, served or
// cancelled), Db. Call it holding no transaction.
OrderWithItems mark_item_ready(const events::Env& env, const std::string& item_id, const std::string& user_id);

}  // namespace zel::orders

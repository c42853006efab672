#pragma once
// The reads of the kitchen queue, run on one snapshot: the open orders, then all their lines,
// each order's together and in the order of the orders, for the reply to be written as they come.

#include "orders/status.hpp"

namespace zel::api {

inline constexpr const char* kQueueOrders =
    "SELECT * FROM orders WHERE status IN " ZEL_ORDER_KITCHEN_STATUSES " ORDER BY created_at ASC, rowid ASC";
// Every line of the queue in one statement, an order's in the order the engine loads them.
inline constexpr const char* kQueueLines =
    "SELECT i.* FROM order_items i JOIN orders o ON o.id = i.order_id "
    "WHERE o.status IN " ZEL_ORDER_KITCHEN_STATUSES
    " "
    "ORDER BY o.created_at ASC, o.rowid ASC, i.created_at ASC, i.rowid ASC";

}  // namespace zel::api

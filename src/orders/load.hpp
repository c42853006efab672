#pragma once
// Reading an order and its lines, on whatever connection the caller holds: a pooled one, or
// its own transaction's to see what it has written. Failures are OrderError: NotFound when no
// order has the id, Db when a statement fails or a row does not decode.

#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/pool.hpp"
#include "orders/order.hpp"
#include "orders/order_error.hpp"

namespace zel::orders {

Order load_order(db::Database& db, const std::string& order_id);

// Oldest first, lines of one creation in the order they were given; cancelled ones included.
// An id that names no order gives no lines.
std::vector<OrderItem> load_order_items(db::Database& db, const std::string& order_id);

OrderWithItems load_order_with_items(db::Database& db, const std::string& order_id);

// A change's order read back after its commit, on a connection of the pool (the caller holds
// no transaction). A transient database failure is read again (orders/retry.hpp), never the
// change made again; any other failure, or the last, is thrown.
OrderWithItems read_back_order(db::Pool& pool, const std::string& order_id);

}  // namespace zel::orders

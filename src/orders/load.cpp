/*
 * Reads orders and their lines from the database, turning database failures into OrderError. The
 * loaders work on the caller's connection, while read_back_order takes its own from the pool and
 * repeats the read as long as try_again allows.
 */
#include "orders/load.hpp"

#include "db/statement.hpp"
#include "orders/retry.hpp"

namespace zel::orders {
namespace {

constexpr const char* kOrder = "SELECT * FROM orders WHERE id = ?";
// Lines written by one creation share their created_at; rowid keeps them in request order.
constexpr const char* kItems = "SELECT * FROM order_items WHERE order_id = ? ORDER BY created_at ASC, rowid ASC";

}  // namespace

Order load_order(db::Database& db, const std::string& order_id) {
  auto order = db_failures_as_order_errors([&] { return db::query_optional(db, kOrder, Order::from_row, order_id); });
  if (!order) throw OrderError::not_found();
  return std::move(*order);
}

std::vector<OrderItem> load_order_items(db::Database& db, const std::string& order_id) {
  return db_failures_as_order_errors([&] { return db::query_all(db, kItems, OrderItem::from_row, order_id); });
}

OrderWithItems load_order_with_items(db::Database& db, const std::string& order_id) {
  auto order = load_order(db, order_id);
  // The order is loaded first, so an unknown id throws NotFound instead of returning an order
  // without lines.
  return {std::move(order), load_order_items(db, order_id)};
}

OrderWithItems read_back_order(db::Pool& pool, const std::string& order_id) {
  // n is the number of the attempt, from 1. Each attempt acquires a connection anew, and the
  // failed one's is released before try_again runs.
  for (int n = 1;; ++n) {
    try {
      auto connection = db_failures_as_order_errors([&] { return pool.acquire(); });
      return load_order_with_items(connection.db(), order_id);
    } catch (const OrderError& e) {
      if (!try_again(e, n)) throw;
    }
  }
}

}  // namespace zel::orders

/*
 * Answers three questions about one table's orders, each with a single query on the caller's
 * connection. The count and the current order filter on the same closed-status list, so they agree
 * on what open means; the history leaves that filter out.
 */
#include "orders/table_orders.hpp"

#include "db/statement.hpp"
#include "orders/status.hpp"

namespace zel::orders {
namespace {

constexpr const char* kOpenCount =
    "SELECT COUNT(*) FROM orders WHERE table_id = ? AND status NOT IN " ZEL_ORDER_CLOSED_STATUSES;
constexpr const char* kCurrent = "SELECT * FROM orders WHERE table_id = ? AND status NOT IN " ZEL_ORDER_CLOSED_STATUSES
                                 " ORDER BY created_at DESC LIMIT 1";
constexpr const char* kHistory = "SELECT * FROM orders WHERE table_id = ? ORDER BY created_at DESC LIMIT 50";

}  // namespace

// COUNT gives a row even when nothing matches, so an unknown table yields 0.
std::int64_t open_order_count(db::Database& db, const std::string& table_id) {
  return db::query_scalar<std::int64_t>(db, kOpenCount, table_id);
}

std::optional<orders::Order> current_open_order(db::Database& db, const std::string& table_id) {
  return db::query_optional(db, kCurrent, orders::Order::from_row, table_id);
}

std::vector<orders::Order> order_history(db::Database& db, const std::string& table_id) {
  return db::query_all(db, kHistory, orders::Order::from_row, table_id);
}

}  // namespace zel::orders

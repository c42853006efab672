#include "orders/transfer.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "db/statement.hpp"
#include "orders/announce.hpp"
#include "orders/load.hpp"
#include "orders/order_checks.hpp"

namespace zel::orders {
namespace {

constexpr const char* kOpenOrdersOn =
    "SELECT COUNT(*) FROM orders WHERE table_id = ? AND status NOT IN ('paid', 'cancelled')";
constexpr const char* kMoveOrder = "UPDATE orders SET table_id = ?, updated_at = ? WHERE id = ?";
constexpr const char* kTableInUse =
    "UPDATE restaurant_tables SET status = 'commande_en_cours', opened_at = COALESCE(opened_at, ?) WHERE id = ?";
constexpr const char* kFreeTable = "UPDATE restaurant_tables SET status = 'libre', opened_at = NULL WHERE id = ?";

std::int64_t open_orders_on(db::Database& db, const std::string& table_id) {
  return db::query_scalar<std::int64_t>(db, kOpenOrdersOn, table_id);
}

}  // namespace

OrderWithItems transfer_order_table(const Context& context, const std::string& order_id, const std::string& table_id,
                                    const std::string& user_id) {
  const auto check = [&](db::Database& db) {
    auto order = load_order(db, order_id);
    require_open(order, "commande deja cloturee");
    if (order.table_id == table_id) throw OrderError::invalid("la commande est deja sur cette table");
    if (open_orders_on(db, table_id) > 0)
      throw OrderError::invalid("la table de destination a deja une commande active");
    return order;
  };
  const auto previous = check_then_write(context.pool, check, [&](db::Transaction& tx, const Order& order) {
    auto& db = tx.db();
    const auto now = now_rfc3339(context.clock);
    db::exec(db, kMoveOrder, table_id, now, order_id);
    db::exec(db, kTableInUse, now, table_id);
    // Freed only when empty: "libre" would have staff seat new guests at a table still eating.
    if (order.table_id && open_orders_on(db, *order.table_id) == 0) db::exec(db, kFreeTable, *order.table_id);
    activity::log_activity(tx, context.clock,
                           {.user_id = user_id,
                            .action = "order.transferred",
                            .module = "orders",
                            .detail = fmt::format("{} -> table {}", order.order_number, table_id)});
    return order.table_id;
  });

  auto moved = read_back_order(context.pool, order_id);
  announce_order_updated(context, moved);
  if (previous) context.publish({"table.updated", previous, {{"table_id", *previous}}});
  context.publish({"table.updated", table_id, {{"table_id", table_id}}});
  return moved;
}

}  // namespace zel::orders

#include "tables/table_changes.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "common/order_status_lists.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "events/on_commit.hpp"
#include "tables/table.hpp"

namespace zel::tables {
namespace {

constexpr const char* kServerOf = "SELECT server_id FROM restaurant_tables WHERE id = ?";
constexpr const char* kOpenOrders =
    "SELECT COUNT(*) AS n FROM orders WHERE table_id = ? AND status NOT IN " ZEL_ORDER_CLOSED_STATUSES;
constexpr const char* kDeleteTableChange = "DELETE FROM restaurant_tables WHERE id = ?";
constexpr const char* kNewQrToken = "UPDATE restaurant_tables SET qr_token = ?, qr_active = 1 WHERE id = ?";

}  // namespace

TableOverview create_table(db::Pool& pool, const Clock& clock, const std::string& zone_id, const std::string& number,
                           std::int64_t seats) {
  const NewTable table{.id = new_id(),
                       .zone_id = zone_id,
                       .number = number,
                       .seats = seats,
                       .qr_token = new_id(),
                       .created_at = now_rfc3339(clock)};
  auto tx = db::Transaction::write(pool);
  insert_table(tx.db(), table);
  auto row = find_board_row(tx.db(), clock.now(), table.id);
  tx.commit();
  if (!row) throw db::DbError::no_rows();
  return std::move(*row);
}

// The previous waiter is read on the change's own transaction, so that two reassignments at
// once log a true chain of waiters.
TableOverview update_table(db::Pool& pool, const Clock& clock, events::Publisher& publisher, const std::string& id,
                           const TableChange& change, const std::string& caller_id) {
  auto tx = db::Transaction::write(pool);
  std::optional<std::string> previous;
  if (change.server_id) {
    previous = db::query_optional(tx.db(), kServerOf, db::column<std::optional<std::string>>("server_id"), id)
                   .value_or(std::nullopt);
  }
  if (change.status) set_table_status(tx.db(), id, *change.status);
  db::ColumnUpdates()
      .given("server_id", change.server_id)
      .given("seats", change.seats)
      .given("number", change.number)
      .given("qr_active", change.qr_active)
      .given("zone_id", change.zone_id)
      .run(tx.db(), "restaurant_tables", "id", id);
  if (change.server_id && previous != change.server_id) {
    activity::log_activity(
        tx, clock,
        {.user_id = caller_id,
         .action = "table.server_changed",
         .module = "tables",
         .detail = fmt::format("table {} : {} -> {}", id, previous.value_or("aucun"), *change.server_id)});
  }
  // Read on the transaction: an id that names no table leaves no activity row behind.
  auto row = find_board_row(tx.db(), clock.now(), id);
  if (!row) throw db::DbError::no_rows();
  events::OnCommit(tx, publisher)
      .publish(events::Event::for_table("table.updated", id, nlohmann::json(db::to_value(*row))));
  tx.commit();
  return std::move(*row);
}

// The count and the delete share the transaction: no order can be created on the table
// between them.
void delete_table(db::Pool& pool, const std::string& id) {
  auto tx = db::Transaction::write(pool);
  if (db::query_scalar<std::int64_t>(tx.db(), kOpenOrders, id) > 0) {
    throw ApiError::bad_request("impossible de supprimer une table avec une commande active");
  }
  db::exec(tx.db(), kDeleteTableChange, id);
  tx.commit();
}

TableOverview regenerate_table_qr(db::Pool& pool, const Clock& clock, const std::string& id) {
  auto tx = db::Transaction::write(pool);
  db::exec(tx.db(), kNewQrToken, new_id(), id);
  auto row = find_board_row(tx.db(), clock.now(), id);
  if (!row) throw ApiError::not_found("table");
  tx.commit();
  return std::move(*row);
}

}  // namespace zel::tables

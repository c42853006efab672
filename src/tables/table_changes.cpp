/*
 * Each function does its work in one write and, except for the delete, reads the board row back
 * inside it, so the answer shows the table exactly as that write left it. A throw inside the
 * lambda abandons everything the write did, which is how refusals leave no trace. Only
 * update_table logs activity and publishes an event, and it ties both to the same write.
 */
#include "tables/table_changes.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "common/order_status_lists.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "tables/table.hpp"

namespace zel::tables {
namespace {

constexpr const char* kServerOf = "SELECT server_id FROM restaurant_tables WHERE id = ?";
// Open is defined by exclusion: an order status missing from the closed list blocks the delete, so
// a newly added status counts as open until it is listed there.
constexpr const char* kOpenOrders =
    "SELECT COUNT(*) AS n FROM orders WHERE table_id = ? AND status NOT IN " ZEL_ORDER_CLOSED_STATUSES;
constexpr const char* kDeleteTableChange = "DELETE FROM restaurant_tables WHERE id = ?";
// The token is replaced in place, so the previous one no longer finds the table through
// find_table_by_qr_token.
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
  auto row = db::write(pool, [&](db::Database& db) {
    insert_table(db, table);
    return find_board_row(db, clock.now(), table.id);
  });
  if (!row) throw db::DbError::no_rows();
  return std::move(*row);
}

// The previous waiter is read in the change's own write, so that two reassignments at once log
// a true chain of waiters.
TableOverview update_table(db::Pool& pool, const Clock& clock, events::Sink& sink, const std::string& id,
                           const TableChange& change, const std::string& caller_id) {
  return db::write(pool, [&](db::Write& write) {
    auto& db = write.db();
    std::optional<std::string> previous;
    // The query gives an optional inside an optional: the outer one is empty when no table has the
    // id, the inner one when the table has no waiter. value_or flattens both cases to "no previous
    // waiter".
    if (change.server_id) {
      previous = db::query_optional(db, kServerOf, db::column<std::optional<std::string>>("server_id"), id)
                     .value_or(std::nullopt);
    }
    // Status goes through set_table_status, the single writer of that column, and not through the
    // column list below. Its default Opening::Kept leaves opened_at as it was.
    if (change.status) set_table_status(db, id, *change.status);
    db::ColumnUpdates()
        .given("server_id", change.server_id)
        .given("seats", change.seats)
        .given("number", change.number)
        .given("qr_active", change.qr_active)
        .given("zone_id", change.zone_id)
        .run(db, "restaurant_tables", "id", id);
    // Giving the waiter already assigned logs nothing. A table t1 without a waiter that is given
    // w1 logs "table t1 : aucun -> w1".
    if (change.server_id && previous != change.server_id) {
      activity::log_activity(
          write, clock,
          {.user_id = caller_id,
           .action = "table.server_changed",
           .module = "tables",
           .detail = fmt::format("table {} : {} -> {}", id, previous.value_or("aucun"), *change.server_id)});
    }
    // Read in the write: an id that names no table leaves no activity row behind.
    auto row = find_board_row(db, clock.now(), id);
    if (!row) throw db::DbError::no_rows();
    // The event carries the same row as the answer, so it must be built before the row is moved
    // out.
    events::Announcer(write, sink)
        .publish(events::Event::for_table("table.updated", id, nlohmann::json(db::to_value(*row))));
    return std::move(*row);
  });
}

// The count and the delete share the write: no order can be created on the table between them.
void delete_table(db::Pool& pool, const std::string& id) {
  db::write(pool, [&](db::Database& db) {
    if (db::query_scalar<std::int64_t>(db, kOpenOrders, id) > 0) {
      throw ApiError::bad_request("impossible de supprimer une table avec une commande active");
    }
    db::exec(db, kDeleteTableChange, id);
  });
}

TableOverview regenerate_table_qr(db::Pool& pool, const Clock& clock, const std::string& id) {
  return db::write(pool, [&](db::Database& db) {
    // Updating an unknown id changes no row and raises no error; the missing table shows only when
    // the board row comes back empty.
    db::exec(db, kNewQrToken, new_id(), id);
    auto row = find_board_row(db, clock.now(), id);
    if (!row) throw ApiError::not_found("table");
    return std::move(*row);
  });
}

}  // namespace zel::tables

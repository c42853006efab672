/*
 * Reads the table board with one SELECT, completed in three ways: every table, a waiter's tables,
 * or a single one. Reservations and guest sessions are counted in sub-queries, so they never
 * multiply rows. The service is joined directly, so one row per table depends on a table having at
 * most one open service. The column aliases must match the names in TableOverview::fields.
 */
#include "tables/board.hpp"

#include "common/order_status_lists.hpp"
#include "common/reservation_status_lists.hpp"
#include "tables/service.hpp"

namespace zel::tables {
namespace {

using nlohmann::ordered_json;

// ?1 is the current instant. The current order is picked by a sub-query rather than left to
// the grouping of a join, so that the board, the guest page and the waiters' grid agree on it.
constexpr const char* kBoardSelect =
    R"(SELECT t.id, t.zone_id, z.name AS zone_name, t.number, t.seats, t.qr_token, t.status,
       t.server_id, u.name AS server_name, t.opened_at, t.qr_active,
       o.id AS current_order_id, o.total AS current_order_total,
       (SELECT COUNT(*) FROM reservations r
         WHERE r.table_id = t.id AND r.status IN )" ZEL_RESERVATION_HOLDING_STATUSES R"(
           AND datetime(r.reservation_date || ' ' || r.reservation_time)
               BETWEEN datetime(?1, 'localtime') AND datetime(?1, 'localtime', '+30 minutes')) AS has_upcoming_reservation,
       (SELECT COUNT(*) FROM table_sessions s
         WHERE s.table_id = t.id AND s.status = 'active' AND datetime(s.expires_at) > datetime(?1)) AS has_active_guest_session,
       svc.status AS service_status, svc.attach_mode AS service_attach_mode, svc.join_code AS service_join_code
FROM restaurant_tables t
JOIN table_zones z ON z.id = t.zone_id
LEFT JOIN users u ON u.id = t.server_id
LEFT JOIN orders o ON o.id = (SELECT id FROM orders
                               WHERE table_id = t.id AND status NOT IN )" ZEL_ORDER_CLOSED_STATUSES R"(
                               ORDER BY created_at DESC LIMIT 1)
LEFT JOIN table_services svc ON svc.table_id = t.id AND svc.status IN )" ZEL_TABLE_SERVICE_OPEN_STATUSES;

// The shared SELECT ends inside a join's ON condition, so what is appended must open with a space
// and a new clause; an AND would only narrow that join.
const std::string kAll = std::string(kBoardSelect) + " ORDER BY z.sort_order ASC, t.number ASC";
// A table with no waiter has a NULL server_id, which equals no value, so it is left out.
const std::string kOfWaiter = std::string(kBoardSelect) + " WHERE t.server_id = ?2 ORDER BY t.number ASC";
const std::string kOne = std::string(kBoardSelect) + " WHERE t.id = ?2";

}  // namespace

ordered_json to_json(const std::vector<TableOverview>& rows) {
  // Made an array explicitly, so that no rows give [] rather than null.
  auto out = ordered_json::array();
  for (const auto& row : rows) out.push_back(db::to_value(row));
  return out;
}

std::vector<TableOverview> list_board(db::Database& db, Instant now) {
  // The instant is bound as ?1 and used in local time for reservations. At 19:00 a reservation for
  // 19:30 counts and one for 19:31 does not.
  return db::query_all(db, kAll.c_str(), TableOverview::from_row, to_rfc3339(now));
}

std::vector<TableOverview> list_board_of_waiter(db::Database& db, Instant now, const std::string& server_id) {
  return db::query_all(db, kOfWaiter.c_str(), TableOverview::from_row, to_rfc3339(now), server_id);
}

std::optional<TableOverview> find_board_row(db::Database& db, Instant now, const std::string& table_id) {
  // None when the table does not exist or its zone row is missing.
  return db::query_optional(db, kOne.c_str(), TableOverview::from_row, to_rfc3339(now), table_id);
}

}  // namespace zel::tables

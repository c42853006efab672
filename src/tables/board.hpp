#pragma once
// The table board: one row per table with its zone, waiter, current order, imminent
// reservations, live guest sessions and open service. Staff screens, the waiters' grid and the
// hall view all read this one query.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::tables {

struct TableOverview {
  std::string id;
  std::string zone_id;
  std::string zone_name;
  std::string number;
  std::int64_t seats = 0;
  std::string qr_token;
  std::string status;
  std::optional<std::string> server_id;
  std::optional<std::string> server_name;
  std::optional<std::string> opened_at;
  std::optional<std::string> current_order_id;  // the table's newest open order
  std::optional<double> current_order_total;
  std::int64_t qr_active = 1;
  std::int64_t has_upcoming_reservation = 0;  // counts, not flags
  std::int64_t has_active_guest_session = 0;
  std::optional<std::string> service_status;
  std::optional<std::string> service_attach_mode;
  std::optional<std::string> service_join_code;

  using T = TableOverview;
  static constexpr auto fields = db::fields(
      db::field("id", &T::id), db::field("zone_id", &T::zone_id), db::field("zone_name", &T::zone_name),
      db::field("number", &T::number), db::field("seats", &T::seats), db::field("qr_token", &T::qr_token),
      db::field("status", &T::status), db::field("server_id", &T::server_id), db::field("server_name", &T::server_name),
      db::field("opened_at", &T::opened_at), db::field("current_order_id", &T::current_order_id),
      db::field("current_order_total", &T::current_order_total), db::field("qr_active", &T::qr_active),
      db::field("has_upcoming_reservation", &T::has_upcoming_reservation),
      db::field("has_active_guest_session", &T::has_active_guest_session),
      db::field("service_status", &T::service_status), db::field("service_attach_mode", &T::service_attach_mode),
      db::field("service_join_code", &T::service_join_code));

  static TableOverview from_row(const db::Row& row) { return db::from_row<TableOverview>(row); }
};

// The rows as a JSON array.
nlohmann::ordered_json to_json(const std::vector<TableOverview>& rows);

// The reservation window (the next 30 minutes, in local time) and the live sessions are judged
// at `now`. A table whose zone row is missing is left out. Each throws db::DbError.

// Every table: zones by sort_order, then numbers compared as text ("10" before "2").
std::vector<TableOverview> list_board(db::Database& db, Instant now);

// The tables a waiter serves, by number as text.
std::vector<TableOverview> list_board_of_waiter(db::Database& db, Instant now, const std::string& server_id);

std::optional<TableOverview> find_board_row(db::Database& db, Instant now, const std::string& table_id);

}  // namespace zel::tables

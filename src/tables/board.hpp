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

  static TableOverview from_row(const db::Row& row);
  nlohmann::ordered_json to_json() const;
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

/*
 * Maps restaurant_tables rows to RestaurantTable and holds the lookup, insert, status change and
 * zone name queries that other modules share. The functions run on the connection they are given
 * and open no transaction, so a caller that needs several of them to hold together must call them
 * inside one write.
 */
#include "tables/table.hpp"

namespace zel::tables {
namespace {

constexpr const char* kByQrToken = "SELECT * FROM restaurant_tables WHERE qr_token = ?";
// The columns left out, server_id, opened_at and qr_active, take whatever the schema gives them.
constexpr const char* kInsertTable =
    "INSERT INTO restaurant_tables (id, zone_id, number, seats, qr_token, status, created_at) "
    "VALUES (?, ?, ?, ?, ?, 'libre', ?)";
constexpr const char* kZoneName = "SELECT name FROM table_zones WHERE id = ?";
constexpr const char* kStatusKeepingOpening = "UPDATE restaurant_tables SET status = ? WHERE id = ?";
// COALESCE keeps the first opening time: a table opened at 12:00 and started again at 12:30 stays
// at 12:00, while a NULL becomes 12:30.
constexpr const char* kStatusStartingOpening =
    "UPDATE restaurant_tables SET status = ?, opened_at = COALESCE(opened_at, ?) WHERE id = ?";
constexpr const char* kStatusClearingOpening = "UPDATE restaurant_tables SET status = ?, opened_at = NULL WHERE id = ?";

}  // namespace

// Columns are read by name, so SELECT * may return them in any order. The initializers must follow
// the order in which the struct declares its members.
RestaurantTable RestaurantTable::from_row(const db::Row& row) {
  return RestaurantTable{
      .id = row.get<std::string>("id"),
      .zone_id = row.get<std::string>("zone_id"),
      .number = row.get<std::string>("number"),
      .seats = row.get<std::int64_t>("seats"),
      .qr_token = row.get<std::string>("qr_token"),
      .status = row.get<std::string>("status"),
      .server_id = row.get<std::optional<std::string>>("server_id"),
      .opened_at = row.get<std::optional<std::string>>("opened_at"),
      .created_at = row.get<std::string>("created_at"),
      .qr_active = row.get<std::int64_t>("qr_active"),
  };
}

std::optional<RestaurantTable> find_table_by_qr_token(db::Database& db, const std::string& qr_token) {
  return db::query_optional(db, kByQrToken, RestaurantTable::from_row, qr_token);
}

void insert_table(db::Database& db, const NewTable& table) {
  db::exec(db, kInsertTable, table.id, table.zone_id, table.number, table.seats, table.qr_token, table.created_at);
}

void set_table_status(db::Database& db, const std::string& table_id, std::string_view status, Opening opening,
                      const std::string& now) {
  // Only Started uses `now`, so a caller passing it must give a time too: the default empty text
  // would be stored on a table not yet opened.
  switch (opening) {
    case Opening::Kept:
      db::exec(db, kStatusKeepingOpening, status, table_id);
      return;
    case Opening::Started:
      db::exec(db, kStatusStartingOpening, status, now, table_id);
      return;
    case Opening::Cleared:
      db::exec(db, kStatusClearingOpening, status, table_id);
      return;
  }
}

std::string zone_name_of(db::Database& db, const RestaurantTable& table) {
  return db::query_one(db, kZoneName, db::column<std::string>("name"), table.zone_id);
}

}  // namespace zel::tables

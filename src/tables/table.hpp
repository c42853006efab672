#pragma once
// The restaurant_tables row and the statements that several modules run on it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "db/statement.hpp"

namespace zel::tables {

struct RestaurantTable {
  std::string id;
  std::string zone_id;
  std::string number;
  std::int64_t seats = 4;
  std::string qr_token;
  std::string status;
  std::optional<std::string> server_id;
  std::optional<std::string> opened_at;
  std::string created_at;
  std::int64_t qr_active = 1;

  static RestaurantTable from_row(const db::Row& row);
};

// The table whose current QR token this is. Throws db::DbError.
std::optional<RestaurantTable> find_table_by_qr_token(db::Database& db, const std::string& qr_token);

struct NewTable {
  std::string id;
  std::string zone_id;
  std::string number;
  std::int64_t seats = 4;
  std::string qr_token;
  std::string created_at;
};

// A free table with no waiter and its QR code on. A zone_id that names no zone is refused by
// the foreign key. Throws db::DbError.
void insert_table(db::Database& db, const NewTable& table);

// What a change of status does to the time the table was opened.
enum class Opening {
  Kept,
  Started,  // `now` unless the table was already opened
  Cleared,
};

// The one writer of a table's status, on the caller's transaction: one statement. An id that
// names no table changes nothing; a status the table refuses is a db::DbError.
void set_table_status(db::Database& db, const std::string& table_id, std::string_view status,
                      Opening opening = Opening::Kept, const std::string& now = {});

// The name of the table's zone; db::DbError (no rows) when the zone row is missing.
std::string zone_name_of(db::Database& db, const RestaurantTable& table);

}  // namespace zel::tables

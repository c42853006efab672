/*
 * Defines the two records that the inventory handlers read from the database and write into
 * replies. Each struct carries a static `fields` list tying column names to members; db::from_row
 * fills a struct through it and db::to_value writes it out, so one list serves both directions. A
 * new column therefore needs a member and an entry in the list.
 */
#pragma once
// The rows of an inventory: its session and its lines, as replies write them.

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::api {

// The report's SQL writes this value out as its own literal, so the two must change together.
inline constexpr const char* kValidatedStatus = "valide";

struct InventorySession {
  std::string id;
  std::string inventory_date;
  std::string session_type;
  std::string status;
  std::optional<std::string> notes;
  std::optional<std::string> created_by_user_id;
  std::optional<std::string> validated_by_user_id;
  std::optional<std::string> validated_at;
  std::string created_at;

  static constexpr auto fields =
      db::fields(db::field("id", &InventorySession::id), db::field("inventory_date", &InventorySession::inventory_date),
                 db::field("session_type", &InventorySession::session_type),
                 db::field("status", &InventorySession::status), db::field("notes", &InventorySession::notes),
                 db::field("created_by_user_id", &InventorySession::created_by_user_id),
                 db::field("validated_by_user_id", &InventorySession::validated_by_user_id),
                 db::field("validated_at", &InventorySession::validated_at),
                 db::field("created_at", &InventorySession::created_at));

  // Decides whether a recount or a cancellation is reserved for admins.
  bool validated() const { return status == kValidatedStatus; }
};

struct InventoryItem {
  std::string id;
  std::string session_id;
  std::string stock_item_id;
  double theoretical_quantity = 0;
  // Optional, so that a line not yet counted differs from one counted at 0. Opening a session
  // fills in the theoretical quantity but no count.
  std::optional<double> counted_quantity;
  std::optional<std::string> reason;
  // An integer flag: the report counts the lines where it equals 1.
  std::int64_t adjusted = 0;
  std::optional<double> estimated_value_difference;

  static constexpr auto fields =
      db::fields(db::field("id", &InventoryItem::id), db::field("session_id", &InventoryItem::session_id),
                 db::field("stock_item_id", &InventoryItem::stock_item_id),
                 db::field("theoretical_quantity", &InventoryItem::theoretical_quantity),
                 db::field("counted_quantity", &InventoryItem::counted_quantity),
                 db::field("reason", &InventoryItem::reason), db::field("adjusted", &InventoryItem::adjusted),
                 db::field("estimated_value_difference", &InventoryItem::estimated_value_difference));
};

// The session of that id, if there is one. Throws db::DbError.
std::optional<InventorySession> find_session(db::Database& db, const std::string& id);

}  // namespace zel::api

#pragma once
// The rows of an inventory: its session and its lines, as replies write them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "db/statement.hpp"

namespace zel::api {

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

  static InventorySession from_row(const db::Row& row);
  // The 9 members in column order, a missing value as null.
  nlohmann::ordered_json to_json() const;
  bool validated() const { return status == kValidatedStatus; }
};

struct InventoryItem {
  std::string id;
  std::string session_id;
  std::string stock_item_id;
  double theoretical_quantity = 0;
  std::optional<double> counted_quantity;
  std::optional<std::string> reason;
  std::int64_t adjusted = 0;
  std::optional<double> estimated_value_difference;

  static InventoryItem from_row(const db::Row& row);
  // The 8 members in column order, a missing value as null; converted to nlohmann::json (keys
  // sorted) for the session's detail.
  nlohmann::ordered_json to_json() const;
};

nlohmann::ordered_json to_json(const std::vector<InventorySession>& sessions);

// The session of that id, if there is one. Throws db::DbError.
std::optional<InventorySession> find_session(db::Database& db, const std::string& id);

}  // namespace zel::api

#include "api/inventory/records.hpp"

#include "common/or_null.hpp"

namespace zel::api {

InventorySession InventorySession::from_row(const db::Row& row) {
  return InventorySession{
      .id = row.get<std::string>("id"),
      .inventory_date = row.get<std::string>("inventory_date"),
      .session_type = row.get<std::string>("session_type"),
      .status = row.get<std::string>("status"),
      .notes = row.get<std::optional<std::string>>("notes"),
      .created_by_user_id = row.get<std::optional<std::string>>("created_by_user_id"),
      .validated_by_user_id = row.get<std::optional<std::string>>("validated_by_user_id"),
      .validated_at = row.get<std::optional<std::string>>("validated_at"),
      .created_at = row.get<std::string>("created_at"),
  };
}

nlohmann::ordered_json InventorySession::to_json() const {
  using J = nlohmann::ordered_json;
  return {{"id", id},
          {"inventory_date", inventory_date},
          {"session_type", session_type},
          {"status", status},
          {"notes", or_null<J>(notes)},
          {"created_by_user_id", or_null<J>(created_by_user_id)},
          {"validated_by_user_id", or_null<J>(validated_by_user_id)},
          {"validated_at", or_null<J>(validated_at)},
          {"created_at", created_at}};
}

nlohmann::ordered_json to_json(const std::vector<InventorySession>& sessions) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& session : sessions) out.push_back(session.to_json());
  return out;
}

InventoryItem InventoryItem::from_row(const db::Row& row) {
  return InventoryItem{
      .id = row.get<std::string>("id"),
      .session_id = row.get<std::string>("session_id"),
      .stock_item_id = row.get<std::string>("stock_item_id"),
      .theoretical_quantity = row.get<double>("theoretical_quantity"),
      .counted_quantity = row.get<std::optional<double>>("counted_quantity"),
      .reason = row.get<std::optional<std::string>>("reason"),
      .adjusted = row.get<std::int64_t>("adjusted"),
      .estimated_value_difference = row.get<std::optional<double>>("estimated_value_difference"),
  };
}

nlohmann::ordered_json InventoryItem::to_json() const {
  using J = nlohmann::ordered_json;
  return {{"id", id},
          {"session_id", session_id},
          {"stock_item_id", stock_item_id},
          {"theoretical_quantity", theoretical_quantity},
          {"counted_quantity", or_null<J>(counted_quantity)},
          {"reason", or_null<J>(reason)},
          {"adjusted", adjusted},
          {"estimated_value_difference", or_null<J>(estimated_value_difference)}};
}

std::optional<InventorySession> find_session(db::Database& db, const std::string& id) {
  return db::query_optional(db, "SELECT * FROM inventory_sessions WHERE id = ?", InventorySession::from_row, id);
}

}  // namespace zel::api

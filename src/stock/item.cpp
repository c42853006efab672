#include "stock/item.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/api_error.hpp"

namespace zel::stock {

double checked_quantity(double quantity) {
  if (!std::isfinite(quantity) || std::fabs(quantity) > kMaxQuantity) {
    throw ApiError::bad_request(fmt::format("quantite invalide (au plus {:.0f})", kMaxQuantity));
  }
  return quantity;
}

StockItem StockItem::from_row(const db::Row& row) {
  return StockItem{
      .id = row.get<std::string>("id"),
      .name = row.get<std::string>("name"),
      .category = row.get<std::optional<std::string>>("category"),
      .unit = row.get<std::string>("unit"),
      .quantity = row.get<double>("quantity"),
      .min_threshold = row.get<double>("min_threshold"),
      .purchase_price = row.get<std::optional<double>>("purchase_price"),
      .supplier = row.get<std::optional<std::string>>("supplier"),
      .entry_date = row.get<std::optional<std::string>>("entry_date"),
      .expiry_date = row.get<std::optional<std::string>>("expiry_date"),
      .mode = row.get<std::string>("mode"),
      .linked_menu_item_id = row.get<std::optional<std::string>>("linked_menu_item_id"),
      .created_at = row.get<std::string>("created_at"),
  };
}

void StockItem::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("name", name)
      .field("category", category)
      .field("unit", unit)
      .field("quantity", quantity)
      .field("min_threshold", min_threshold)
      .field("purchase_price", purchase_price)
      .field("supplier", supplier)
      .field("entry_date", entry_date)
      .field("expiry_date", expiry_date)
      .field("mode", mode)
      .field("linked_menu_item_id", linked_menu_item_id)
      .field("created_at", created_at)
      .end_object();
}

bool is_low(const StockItem& item) { return item.quantity <= item.min_threshold; }

std::optional<StockItem> find_item(db::Database& db, const std::string& id) {
  return db::query_optional(db, "SELECT * FROM stock_items WHERE id = ?", StockItem::from_row, id);
}

}  // namespace zel::stock

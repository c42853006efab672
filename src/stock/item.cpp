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

bool is_low(const StockItem& item) { return item.quantity <= item.min_threshold; }

std::optional<StockItem> find_item(db::Database& db, const std::string& id) {
  return db::query_optional(db, "SELECT * FROM stock_items WHERE id = ?", StockItem::from_row, id);
}

}  // namespace zel::stock

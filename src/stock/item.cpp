/*
 * Checks quantities and low stock, and reads or updates one item's row on the database handle the
 * caller passes.
 */
#include "stock/item.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/api_error.hpp"

namespace zel::stock {
namespace {

constexpr const char* kPriceAndSupplier = "UPDATE stock_items SET purchase_price = ?, supplier = ? WHERE id = ?";

}  // namespace

double checked_quantity(double quantity) {
  // NaN needs the isfinite test: it compares false with the bound, so the second test alone would
  // let it through. Exactly 1e9 and -1e9 are accepted.
  if (!std::isfinite(quantity) || std::fabs(quantity) > kMaxQuantity) {
    throw ApiError::bad_request(fmt::format("quantite invalide (au plus {:.0f})", kMaxQuantity));
  }
  return quantity;
}

bool is_low(const StockItem& item) { return item.quantity <= item.min_threshold; }

std::optional<StockItem> find_item(db::Database& db, const std::string& id) {
  return db::query_optional(db, "SELECT * FROM stock_items WHERE id = ?", StockItem::from_row, id);
}

void record_purchase_price(db::Database& db, const std::string& id, double unit_price, const std::string& supplier) {
  db::exec(db, kPriceAndSupplier, unit_price, supplier, id);
}

}  // namespace zel::stock

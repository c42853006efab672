#pragma once
// A stock item as stored, the low-stock test, the bound of a quantity read from a request, and
// the fields a purchase changes. Its level moves through stock/movement only.

#include <optional>
#include <string>

#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::stock {

// Largest magnitude of a quantity or threshold read from a request, in the item's unit.
inline constexpr double kMaxQuantity = 1e9;

// The quantity when it is a finite number of at most kMaxQuantity in magnitude; else 400
// "quantite invalide (au plus 1000000000)". The rules' own checks (a sign) come before it.
double checked_quantity(double quantity);

// An item as its creation gives it: the request's members, which the stored row holds too.
struct NewStockItem {
  std::string name;
  std::optional<std::string> category;
  std::string unit;
  double quantity = 0;
  double min_threshold = 0;
  std::optional<double> purchase_price;
  std::optional<std::string> supplier;
  std::string mode;
  std::optional<std::string> linked_menu_item_id;
};

struct StockItem : NewStockItem {
  std::string id;
  std::optional<std::string> entry_date;
  std::optional<std::string> expiry_date;
  std::string created_at;

  static constexpr auto fields =
      db::fields(db::field("id", &StockItem::id), db::field("name", &StockItem::name),
                 db::field("category", &StockItem::category), db::field("unit", &StockItem::unit),
                 db::field("quantity", &StockItem::quantity), db::field("min_threshold", &StockItem::min_threshold),
                 db::field("purchase_price", &StockItem::purchase_price), db::field("supplier", &StockItem::supplier),
                 db::field("entry_date", &StockItem::entry_date), db::field("expiry_date", &StockItem::expiry_date),
                 db::field("mode", &StockItem::mode), db::field("linked_menu_item_id", &StockItem::linked_menu_item_id),
                 db::field("created_at", &StockItem::created_at));

  static StockItem from_row(const db::Row& row) { return db::from_row<StockItem>(row); }
};

// At or under its threshold, the equal case included: the alert list and "stock.updated".
bool is_low(const StockItem& item);

// The item of that id, if there is one. Throws db::DbError.
std::optional<StockItem> find_item(db::Database& db, const std::string& id);

// The unit price and the supplier of the item's latest purchase, on the purchase's transaction.
// An id that names no item changes nothing. Throws db::DbError.
void record_purchase_price(db::Database& db, const std::string& id, double unit_price, const std::string& supplier);

}  // namespace zel::stock

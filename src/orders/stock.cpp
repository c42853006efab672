#include "orders/stock.hpp"

#include "db/statement.hpp"
#include "stock/movement.hpp"

namespace zel::orders {
namespace {

constexpr const char* kRecipe = "SELECT stock_item_id, quantity_per_unit FROM recipe_items WHERE menu_item_id = ?";
constexpr const char* kSaleReason = "Vente automatique (recette)";

struct RecipeLine {
  std::string stock_item_id;
  double quantity_per_unit = 0;
};

}  // namespace

void add_recipe_sales(db::Database& db, const std::string& created_at, const std::string& menu_item_id,
                      std::int64_t quantity, std::vector<stock::Movement>& sales) {
  const auto recipe = db::query_all(
      db, kRecipe,
      [](const db::Row& row) {
        return RecipeLine{row.get<std::string>("stock_item_id"), row.get<double>("quantity_per_unit")};
      },
      menu_item_id);
  for (const auto& line : recipe) {
    sales.push_back({.stock_item_id = line.stock_item_id,
                     .type = stock::MovementType::Sortie,
                     .quantity = static_cast<double>(quantity) * line.quantity_per_unit,
                     .reason = kSaleReason,
                     .created_at = created_at});
  }
}

void consume_recipe_stock(db::Database& db, const Clock& clock, const std::string& menu_item_id,
                          std::int64_t quantity) {
  std::vector<stock::Movement> sales;
  add_recipe_sales(db, now_rfc3339(clock), menu_item_id, quantity, sales);
  stock::record_movements(db, sales);
}

}  // namespace zel::orders

/*
 * Turns a sold dish into stock withdrawals. find_recipes loads the ingredient lines grouped by
 * dish, add_recipe_sales scales them by the quantity sold, and stock::record_movements receives
 * the result. consume_recipe_stock chains the three for one dish; a caller with several can load
 * the recipes once and gather all the sales in one vector.
 */
#include "orders/stock.hpp"

#include <nlohmann/json.hpp>

#include "db/statement.hpp"
#include "stock/movement.hpp"

namespace zel::orders {
namespace {

// The ids are bound as one JSON array, so the statement text is the same for any number of dishes;
// an empty list matches no row.
constexpr const char* kRecipes =
    "SELECT menu_item_id, stock_item_id, quantity_per_unit FROM recipe_items WHERE menu_item_id IN (SELECT value FROM "
    "json_each(?)) ORDER BY rowid";
constexpr const char* kSaleReason = "Vente automatique (recette)";

}  // namespace

std::unordered_map<std::string, Recipe> find_recipes(db::Database& db, const std::vector<std::string>& menu_item_ids) {
  std::unordered_map<std::string, Recipe> recipes;
  db::Rows rows(db, kRecipes, nlohmann::json(menu_item_ids).dump());
  while (rows.next()) {
    const auto row = rows.row();
    // The entry appears with the dish's first line, so a dish without a recipe has no key.
    recipes[row.get<std::string>("menu_item_id")].push_back(
        {row.get<std::string>("stock_item_id"), row.get<double>("quantity_per_unit")});
  }
  return recipes;
}

void add_recipe_sales(const Recipe& recipe, const std::string& created_at, std::int64_t quantity,
                      std::vector<stock::Movement>& sales) {
  for (const auto& line : recipe) {
    // A line of 0.25 per unit, sold 3 times, takes out 0.75.
    sales.push_back({.stock_item_id = line.stock_item_id,
                     .type = stock::MovementType::Sortie,
                     .quantity = static_cast<double>(quantity) * line.quantity_per_unit,
                     .reason = kSaleReason,
                     .created_at = created_at});
  }
}

void consume_recipe_stock(db::Database& db, const Clock& clock, const std::string& menu_item_id,
                          std::int64_t quantity) {
  const auto recipes = find_recipes(db, {menu_item_id});
  const auto recipe = recipes.find(menu_item_id);
  if (recipe == recipes.end()) return;
  std::vector<stock::Movement> sales;
  add_recipe_sales(recipe->second, now_rfc3339(clock), quantity, sales);
  stock::record_movements(db, sales);
}

}  // namespace zel::orders

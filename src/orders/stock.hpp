#pragma once
// What an order line takes out of stock through its dish's recipe, on the caller's transaction
// so that it commits or rolls back with the order; the dish's own portions are menu/portions,
// and what a line took of its recipe is never given back. Each throws db::DbError and refuses
// nothing: the caller has checked the line before.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/clock.hpp"
#include "db/database.hpp"
#include "stock/movement.hpp"

namespace zel::orders {

struct RecipeLine {
  std::string stock_item_id;
  double quantity_per_unit = 0;
};
using Recipe = std::vector<RecipeLine>;

// The recipe of each of the dishes that has one, its lines in the order they were stored.
std::unordered_map<std::string, Recipe> find_recipes(db::Database& db, const std::vector<std::string>& menu_item_ids);

// The 'sortie' movements that take `quantity` of the recipe out of stock, one per ingredient,
// added to `sales` for stock::record_movements.
void add_recipe_sales(const Recipe& recipe, const std::string& created_at, std::int64_t quantity,
                      std::vector<stock::Movement>& sales);

// Takes the dish's recipe out of stock, one 'sortie' movement per ingredient, all with one
// time. Stock may go below zero.
void consume_recipe_stock(db::Database& db, const Clock& clock, const std::string& menu_item_id, std::int64_t quantity);

}  // namespace zel::orders

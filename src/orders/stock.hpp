#pragma once
// What an order line takes out of stock through its dish's recipe, on the caller's transaction
// so that it commits or rolls back with the order; the dish's own portions are menu/portions,
// and what a line took of its recipe is never given back. Each throws db::DbError and refuses
// nothing: the caller has checked the line before.

#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "db/database.hpp"
#include "stock/movement.hpp"

namespace zel::orders {

// The 'sortie' movements that take `quantity` of the dish's recipe out of stock, one per
// ingredient, added to `sales` for stock::record_movements.
void add_recipe_sales(db::Database& db, const std::string& created_at, const std::string& menu_item_id,
                      std::int64_t quantity, std::vector<stock::Movement>& sales);

// Takes the dish's recipe out of stock, one 'sortie' movement per ingredient, all with one
// time. Stock may go below zero.
void consume_recipe_stock(db::Database& db, const Clock& clock, const std::string& menu_item_id, std::int64_t quantity);

}  // namespace zel::orders

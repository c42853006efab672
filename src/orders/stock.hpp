#pragma once
// What an order line does to the menu and to stock, on the caller's transaction so that it
// commits or rolls back with the order. Each throws db::DbError and refuses nothing: the
// caller has checked the line before.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "db/database.hpp"
#include "stock/movement.hpp"

namespace zel::orders {

// Takes portions from a dish whose portions are counted. The dish's id when this call ran it
// out: it was disponible or menu_du_jour and is en_rupture now.
std::optional<std::string> decrement_menu_quantity(db::Database& db, const std::string& menu_item_id,
                                                   std::int64_t quantity);

// The 'sortie' movements that take `quantity` of the dish's recipe out of stock, one per
// ingredient, added to `sales` for stock::record_movements.
void add_recipe_sales(db::Database& db, const std::string& created_at, const std::string& menu_item_id,
                      std::int64_t quantity, std::vector<stock::Movement>& sales);

// Takes the dish's recipe out of stock, one 'sortie' movement per ingredient, all with one
// time. Stock may go below zero.
void consume_recipe_stock(db::Database& db, const Clock& clock, const std::string& menu_item_id, std::int64_t quantity);

// Gives a line's portions back to a counted dish, never past the most a dish may hold; one that
// had run out and has portions again is disponible. Ingredients are not given back.
void restore_menu_quantity(db::Database& db, const std::string& menu_item_id, std::int64_t quantity);

}  // namespace zel::orders

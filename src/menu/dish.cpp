/*
 * Creates a dish from a filled NewDish, or deletes one by id, each with a single statement run on
 * the database handle passed in.
 */
#include "menu/dish.hpp"

#include "db/statement.hpp"

namespace zel::menu {
namespace {

// Twelve columns but ten placeholders: vat_rate and status are literals, so the bound values go
// straight from quantity_available to sort_order.
constexpr const char* kInsertDish =
    "INSERT INTO menu_items (id, category_id, name, description, price, prep_time_minutes, quantity_available, "
    "vat_rate, status, sort_order, created_at, print_station) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 'disponible', ?, ?, ?)";
constexpr const char* kDeleteDish = "DELETE FROM menu_items WHERE id = ?";

}  // namespace

void insert_dish(db::Database& db, const NewDish& dish) {
  db::exec(db, kInsertDish, dish.id, dish.category_id, dish.name, dish.description, dish.price, dish.prep_time_minutes,
           dish.quantity_available, dish.sort_order, dish.created_at, dish.print_station);
}

void delete_dish(db::Database& db, const std::string& id) { db::exec(db, kDeleteDish, id); }

}  // namespace zel::menu

#pragma once
// A dish's creation and deletion (menu_items), on the caller's transaction. The menu's staff
// and the demo data create dishes through it; the dish's other writes are menu/item_update and
// menu/portions.

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"

namespace zel::menu {

// A dish as it is created: disponible, without VAT, photos or video yet.
struct NewDish {
  std::string id;
  std::string category_id;
  std::string name;
  std::optional<std::string> description{};
  double price = 0;
  std::int64_t prep_time_minutes = 15;
  std::optional<std::int64_t> quantity_available{};
  std::int64_t sort_order = 0;
  std::string created_at;
  std::string print_station;
};

// Writes the dish. An unknown category (its reference) or a station the table refuses (its
// CHECK) is a db::DbError.
void insert_dish(db::Database& db, const NewDish& dish);

// The schema's rules carry the rest: options, photos, daily entries, recipe lines and
// suggestions go with the dish; order lines, losses and stock items keep their rows. An id that
// names no dish changes nothing. Throws db::DbError.
void delete_dish(db::Database& db, const std::string& id);

}  // namespace zel::menu

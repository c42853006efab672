#pragma once
// A menu category's creation (menu_categories), on the caller's transaction. The menu's staff
// and the demo data create categories through it.

#include <cstdint>
#include <string>

#include "db/database.hpp"

namespace zel::menu {

// An active category at that place among the others. Throws db::DbError.
void insert_category(db::Database& db, const std::string& id, const std::string& name, std::int64_t sort_order);

}  // namespace zel::menu

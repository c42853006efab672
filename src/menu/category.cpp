/*
 * Binds id, name and sort order by position to a single INSERT, whose literal 1 makes each new
 * category active.
 */
#include "menu/category.hpp"

#include "db/statement.hpp"

namespace zel::menu {
namespace {

constexpr const char* kInsertCategory =
    "INSERT INTO menu_categories (id, name, sort_order, active) VALUES (?, ?, ?, 1)";

}  // namespace

void insert_category(db::Database& db, const std::string& id, const std::string& name, std::int64_t sort_order) {
  db::exec(db, kInsertCategory, id, name, sort_order);
}

}  // namespace zel::menu

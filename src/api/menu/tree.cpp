/*
 * Builds the menu tree and serves it as JSON. load_menu reads categories, dishes, options and
 * photos in that order, since each level is hung on the one before through maps from id to
 * position. get_menu opens the read transaction, because load_menu opens none, and write_menu then
 * walks the finished tree, each level writing its own row before its children.
 */
#include "api/menu/tree.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "api/error.hpp"
#include "api/menu/routes.hpp"
#include "api/routes.hpp"
#include "db/transaction.hpp"

namespace zel::api {
namespace {

// Four statements whatever the size of the menu; the rowid keeps the order of equal sort_orders.
// CROSS JOIN keeps the join order: from the active categories down each dish's own rows.
constexpr const char* kCategories = "SELECT * FROM menu_categories WHERE active = 1 ORDER BY sort_order ASC";
// The filter on active must match that of kCategories: load_menu looks up each dish's category
// with at(), which throws for an id that was not loaded.
constexpr const char* kItems =
    "SELECT i.* FROM menu_categories c CROSS JOIN menu_items i ON i.category_id = c.id WHERE c.active = 1 "
    "ORDER BY i.sort_order ASC, i.rowid ASC";
constexpr const char* kOptions =
    "SELECT o.* FROM menu_categories c CROSS JOIN menu_items i ON i.category_id = c.id "
    "CROSS JOIN menu_item_options o ON o.menu_item_id = i.id WHERE c.active = 1 ORDER BY o.sort_order ASC, o.rowid ASC";
constexpr const char* kPhotos =
    "SELECT p.* FROM menu_categories c CROSS JOIN menu_items i ON i.category_id = c.id "
    "CROSS JOIN menu_item_photos p ON p.menu_item_id = i.id WHERE c.active = 1 ORDER BY p.sort_order ASC, p.rowid ASC";

// One snapshot, so that a dish created or changed meanwhile shows whole or not at all.
http::Response get_menu(const AppState& state, http::Request&) {
  auto tx = db::Transaction::read(*state.pool);
  const auto menu = load_menu(tx.db());
  std::string body;
  JsonWriter out(body);
  write_menu(out, menu);
  return http::Response::json(200, std::move(body));
}

}  // namespace

void MenuItemWithDetails::write(JsonWriter& out) const {
  out.begin_object();
  // Writes the dish's members straight into the object already open, so options and photos become
  // their siblings.
  db::write_fields(out, item);
  out.key("options");
  write_list(out, options);
  out.key("photos");
  write_list(out, photos);
  out.end_object();
}

void CategoryWithItems::write(JsonWriter& out) const {
  out.begin_object();
  db::write_fields(out, category);
  out.key("items");
  write_list(out, items);
  out.end_object();
}

std::vector<CategoryWithItems> load_menu(db::Database& db) {
  try {
    std::vector<CategoryWithItems> menu;
    std::unordered_map<std::string, std::size_t> category_at;
    for (auto& category : db::query_all(db, kCategories, MenuCategory::from_row)) {
      // The size before push_back is the index the category is about to get. The id is also copied
      // here, before the move below empties the row.
      category_at.emplace(category.id, menu.size());
      menu.push_back({.category = std::move(category), .items = {}});
    }
    // Where each dish sits in the tree: its category's place and its own.
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> item_at;
    // Dishes come sorted over the whole menu, not by category; appending each to its own category
    // keeps the order within it.
    for (auto& item : db::query_all(db, kItems, MenuItem::from_row)) {
      auto& items = menu[category_at.at(item.category_id)].items;
      // The third dish of the second category is recorded as (1, 2).
      item_at.emplace(item.id, std::pair(category_at.at(item.category_id), items.size()));
      items.push_back({.item = std::move(item), .options = {}, .photos = {}});
    }
    // Positions are kept rather than pointers, since a growing vector may move its elements. It is
    // called only once all dishes are in place, so the reference it returns stays valid while a
    // row is appended.
    const auto dish = [&](const std::string& item_id) -> MenuItemWithDetails& {
      const auto [category, place] = item_at.at(item_id);
      return menu[category].items[place];
    };
    for (auto& option : db::query_all(db, kOptions, MenuItemOption::from_row)) {
      dish(option.menu_item_id).options.push_back(std::move(option));
    }
    for (auto& photo : db::query_all(db, kPhotos, MenuItemPhoto::from_row)) {
      dish(photo.menu_item_id).photos.push_back(std::move(photo));
    }
    return menu;
  } catch (const db::DbError& e) {
    // Only database errors are turned into an ApiError; other exceptions pass through unchanged.
    throw from_db_error(e);
  }
}

void write_menu(JsonWriter& out, const std::vector<CategoryWithItems>& menu) { write_list(out, menu); }

// Exec::Read keeps the reading of the whole menu off the I/O threads.
void register_menu_tree_routes(Routes& routes) { routes.get("/api/menu", get_menu, Exec::Read); }

}  // namespace zel::api

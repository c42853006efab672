#include "api/menu/tree.hpp"

#include "api/error.hpp"
#include "api/menu/routes.hpp"
#include "api/routes.hpp"
#include "db/transaction.hpp"

namespace zel::api {
namespace {

constexpr const char* kCategories = "SELECT * FROM menu_categories WHERE active = 1 ORDER BY sort_order ASC";
constexpr const char* kItems = "SELECT * FROM menu_items WHERE category_id = ? ORDER BY sort_order ASC";
constexpr const char* kOptions = "SELECT * FROM menu_item_options WHERE menu_item_id = ? ORDER BY sort_order ASC";
constexpr const char* kPhotos = "SELECT * FROM menu_item_photos WHERE menu_item_id = ? ORDER BY sort_order ASC";

// One snapshot, so that a dish created or changed meanwhile shows whole or not at all.
http::Response get_menu(const AppState& state, http::Request&) {
  auto tx = db::Transaction::read(*state.pool);
  const auto menu = load_menu(tx.db());
  tx.commit();
  std::string body;
  JsonWriter out(body);
  write_menu(out, menu);
  return http::Response::json(200, std::move(body));
}

}  // namespace

void MenuItemWithDetails::write(JsonWriter& out) const {
  out.begin_object();
  item.write_members(out);
  out.key("options");
  write_list(out, options);
  out.key("photos");
  write_list(out, photos);
  out.end_object();
}

void CategoryWithItems::write(JsonWriter& out) const {
  out.begin_object();
  category.write_members(out);
  out.key("items");
  write_list(out, items);
  out.end_object();
}

std::vector<CategoryWithItems> load_menu(db::Database& db) {
  try {
    std::vector<CategoryWithItems> menu;
    for (auto& category : db::query_all(db, kCategories, MenuCategory::from_row)) {
      CategoryWithItems entry{.category = std::move(category), .items = {}};
      for (auto& item : db::query_all(db, kItems, MenuItem::from_row, entry.category.id)) {
        auto options = db::query_all(db, kOptions, MenuItemOption::from_row, item.id);
        auto photos = db::query_all(db, kPhotos, MenuItemPhoto::from_row, item.id);
        entry.items.push_back({.item = std::move(item), .options = std::move(options), .photos = std::move(photos)});
      }
      menu.push_back(std::move(entry));
    }
    return menu;
  } catch (const db::DbError& e) {
    throw from_db_error(e);
  }
}

void write_menu(JsonWriter& out, const std::vector<CategoryWithItems>& menu) { write_list(out, menu); }

void register_menu_tree_routes(Routes& routes) { routes.get("/api/menu", get_menu); }

}  // namespace zel::api

/*
 * Holds the menu's rows as plain structs, filled from queries and sent out as JSON. In each struct
 * the `fields` list ties a column name to a member, and from_row passes the row to db::from_row,
 * which works from that list. The menu tree writes dishes and categories from the same list
 * through db::write_fields. A new column therefore needs both a member and an entry in `fields`.
 */
#pragma once
// The rows of the four menu tables, each declared once (db/record.hpp): decoded by column name
// and written with one member per column, in the table's column order, every member present (a
// NULL column is null). INTEGER columns stay JSON integers, 0/1 flags included.

#include <cstdint>
#include <optional>
#include <string>

#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::api {

// The station a dish goes to when its creation names none.
inline constexpr const char* kDefaultPrintStation = "cuisine";

// The menu tree takes only the rows whose active is 1, and with them their dishes; a category at 0
// hides its whole branch there.
struct MenuCategory {
  std::string id;
  std::string name;
  std::int64_t sort_order = 0;
  std::int64_t active = 1;

  static constexpr auto fields =
      db::fields(db::field("id", &MenuCategory::id), db::field("name", &MenuCategory::name),
                 db::field("sort_order", &MenuCategory::sort_order), db::field("active", &MenuCategory::active));

  static MenuCategory from_row(const db::Row& row) { return db::from_row<MenuCategory>(row); }
};

// Optional members are the columns that may be NULL; a NULL in one of the others has no value to
// stand for it.
struct MenuItem {
  std::string id;
  std::string category_id;
  std::string name;
  std::optional<std::string> description;
  double price = 0;
  std::optional<std::string> photo_path;
  std::optional<std::string> video_path;
  std::optional<std::string> ingredients;
  // The same 15 that CreateItemDto uses when the body names no time.
  std::int64_t prep_time_minutes = 15;
  std::optional<std::int64_t> quantity_available;
  double vat_rate = 0;
  std::string status;
  // The place among the dishes of one category, not of the whole menu: two categories can each
  // have a dish at 0. The tree settles equal places by rowid.
  std::int64_t sort_order = 0;
  std::string created_at;
  std::string print_station;
  std::optional<std::string> thumbnail_path;
  std::optional<std::string> allergens;
  std::optional<std::string> nutrition_info;

  // The order of the entries is the order of the JSON members, so moving one changes the replies.
  static constexpr auto fields = db::fields(
      db::field("id", &MenuItem::id), db::field("category_id", &MenuItem::category_id),
      db::field("name", &MenuItem::name), db::field("description", &MenuItem::description),
      db::field("price", &MenuItem::price), db::field("photo_path", &MenuItem::photo_path),
      db::field("video_path", &MenuItem::video_path), db::field("ingredients", &MenuItem::ingredients),
      db::field("prep_time_minutes", &MenuItem::prep_time_minutes),
      db::field("quantity_available", &MenuItem::quantity_available), db::field("vat_rate", &MenuItem::vat_rate),
      db::field("status", &MenuItem::status), db::field("sort_order", &MenuItem::sort_order),
      db::field("created_at", &MenuItem::created_at), db::field("print_station", &MenuItem::print_station),
      db::field("thumbnail_path", &MenuItem::thumbnail_path), db::field("allergens", &MenuItem::allergens),
      db::field("nutrition_info", &MenuItem::nutrition_info));

  // Gives the row decoder a name that queries can take as an argument, as create_item and
  // load_menu do.
  static MenuItem from_row(const db::Row& row) { return db::from_row<MenuItem>(row); }
};

// One choice attached to a dish through menu_item_id, with its place counted within that dish.
struct MenuItemOption {
  std::string id;
  std::string menu_item_id;
  std::string name;
  std::string option_type;
  double price_delta = 0;
  std::int64_t sort_order = 0;

  static constexpr auto fields = db::fields(
      db::field("id", &MenuItemOption::id), db::field("menu_item_id", &MenuItemOption::menu_item_id),
      db::field("name", &MenuItemOption::name), db::field("option_type", &MenuItemOption::option_type),
      db::field("price_delta", &MenuItemOption::price_delta), db::field("sort_order", &MenuItemOption::sort_order));

  static MenuItemOption from_row(const db::Row& row) { return db::from_row<MenuItemOption>(row); }
};

struct MenuItemPhoto {
  std::string id;
  std::string menu_item_id;
  std::string photo_path;
  std::int64_t sort_order = 0;
  // Empty when the photo was stored without a thumbnail.
  std::optional<std::string> thumbnail_path;

  static constexpr auto fields = db::fields(
      db::field("id", &MenuItemPhoto::id), db::field("menu_item_id", &MenuItemPhoto::menu_item_id),
      db::field("photo_path", &MenuItemPhoto::photo_path), db::field("sort_order", &MenuItemPhoto::sort_order),
      db::field("thumbnail_path", &MenuItemPhoto::thumbnail_path));

  static MenuItemPhoto from_row(const db::Row& row) { return db::from_row<MenuItemPhoto>(row); }
};

}  // namespace zel::api

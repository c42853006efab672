/*
 * Reads a photo row by column name and writes it as one flat JSON object, id first and
 * thumbnail_path last. The thumbnail is read as an optional, since its column may hold NULL.
 */
#include "api/menu/records.hpp"

namespace zel::api {

MenuItemPhoto MenuItemPhoto::from_row(const db::Row& row) {
  return MenuItemPhoto{
      .id = row.get<std::string>("id"),
      .menu_item_id = row.get<std::string>("menu_item_id"),
      .photo_path = row.get<std::string>("photo_path"),
      .sort_order = row.get<std::int64_t>("sort_order"),
      .thumbnail_path = row.get<std::optional<std::string>>("thumbnail_path"),
  };
}

void MenuItemPhoto::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("menu_item_id", menu_item_id)
      .field("photo_path", photo_path)
      .field("sort_order", sort_order)
      .field("thumbnail_path", thumbnail_path)
      .end_object();
}

}  // namespace zel::api

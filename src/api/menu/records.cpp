#include "api/menu/records.hpp"

namespace zel::api {

MenuItem MenuItem::from_row(const db::Row& row) {
  return MenuItem{
      .id = row.get<std::string>("id"),
      .category_id = row.get<std::string>("category_id"),
      .name = row.get<std::string>("name"),
      .description = row.get<std::optional<std::string>>("description"),
      .price = row.get<double>("price"),
      .photo_path = row.get<std::optional<std::string>>("photo_path"),
      .video_path = row.get<std::optional<std::string>>("video_path"),
      .ingredients = row.get<std::optional<std::string>>("ingredients"),
      .prep_time_minutes = row.get<std::int64_t>("prep_time_minutes"),
      .quantity_available = row.get<std::optional<std::int64_t>>("quantity_available"),
      .vat_rate = row.get<double>("vat_rate"),
      .status = row.get<std::string>("status"),
      .sort_order = row.get<std::int64_t>("sort_order"),
      .created_at = row.get<std::string>("created_at"),
      .print_station = row.get<std::string>("print_station"),
      .thumbnail_path = row.get<std::optional<std::string>>("thumbnail_path"),
      .allergens = row.get<std::optional<std::string>>("allergens"),
      .nutrition_info = row.get<std::optional<std::string>>("nutrition_info"),
  };
}

void MenuItem::write_members(JsonWriter& out) const {
  out.field("id", id)
      .field("category_id", category_id)
      .field("name", name)
      .field("description", description)
      .field("price", price)
      .field("photo_path", photo_path)
      .field("video_path", video_path)
      .field("ingredients", ingredients)
      .field("prep_time_minutes", prep_time_minutes)
      .field("quantity_available", quantity_available)
      .field("vat_rate", vat_rate)
      .field("status", status)
      .field("sort_order", sort_order)
      .field("created_at", created_at)
      .field("print_station", print_station)
      .field("thumbnail_path", thumbnail_path)
      .field("allergens", allergens)
      .field("nutrition_info", nutrition_info);
}

void MenuItem::write(JsonWriter& out) const {
  out.begin_object();
  write_members(out);
  out.end_object();
}

MenuItemOption MenuItemOption::from_row(const db::Row& row) {
  return MenuItemOption{
      .id = row.get<std::string>("id"),
      .menu_item_id = row.get<std::string>("menu_item_id"),
      .name = row.get<std::string>("name"),
      .option_type = row.get<std::string>("option_type"),
      .price_delta = row.get<double>("price_delta"),
      .sort_order = row.get<std::int64_t>("sort_order"),
  };
}

void MenuItemOption::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("menu_item_id", menu_item_id)
      .field("name", name)
      .field("option_type", option_type)
      .field("price_delta", price_delta)
      .field("sort_order", sort_order)
      .end_object();
}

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

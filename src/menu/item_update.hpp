#pragma once
// The columns of a stored dish (menu_items) as staff, the daily menu and the thumbnails change
// them, on the caller's transaction. Values are stored as given: the schema refuses a status
// outside its list (a db::DbError that leaves nothing written), and an id that names no dish
// changes nothing. The portions and the run-out that follow orders are menu/portions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_bounds.hpp"
#include "db/database.hpp"
#include "http/record.hpp"

namespace zel::menu {

// Every member but quantity_available reads absent and null alike as "leave it".
struct UpdateMenuItemDto {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> ingredients;
  std::optional<double> price;
  std::optional<std::string> status;
  http::Patch<std::int64_t> quantity_available;  // null removes the limit
  std::optional<std::int64_t> prep_time_minutes;
  std::optional<std::string> photo_path;
  std::optional<std::string> thumbnail_path;
  std::optional<std::string> video_path;
  std::optional<std::string> print_station;
  std::optional<std::string> allergens;
  std::optional<std::string> nutrition_info;

  static constexpr auto record =
      http::record(
          "UpdateMenuItemDto", http::member("name", &UpdateMenuItemDto::name).at_most(kMaxShortText).updating_stored(),
          http::member("description", &UpdateMenuItemDto::description).at_most(kMaxDescriptionText).updating_stored(),
          http::member("ingredients", &UpdateMenuItemDto::ingredients).at_most(kMaxLongText).updating_stored(),
          http::member("price", &UpdateMenuItemDto::price),
          http::member("status", &UpdateMenuItemDto::status).at_most(kMaxShortText),
          http::member("quantity_available", &UpdateMenuItemDto::quantity_available),
          http::member("prep_time_minutes", &UpdateMenuItemDto::prep_time_minutes),
          http::member("photo_path", &UpdateMenuItemDto::photo_path).at_most(kMaxPathText).updating_stored(),
          http::member("thumbnail_path", &UpdateMenuItemDto::thumbnail_path).at_most(kMaxPathText).updating_stored(),
          http::member("video_path", &UpdateMenuItemDto::video_path).at_most(kMaxPathText).updating_stored(),
          http::member("print_station", &UpdateMenuItemDto::print_station).at_most(kMaxShortText),
          http::member("allergens", &UpdateMenuItemDto::allergens).at_most(kMaxLongText).updating_stored(),
          http::member("nutrition_info", &UpdateMenuItemDto::nutrition_info).at_most(kMaxLongText).updating_stored())
          .updating("menu_items");
};

// The fields given, one statement each in a fixed order; none given writes nothing.
void write_item_fields(db::Database& db, const std::string& id, const UpdateMenuItemDto& dto);

void set_item_status(db::Database& db, const std::string& id, std::string_view status);

void set_item_thumbnail(db::Database& db, const std::string& id, const std::string& thumbnail_path);

}  // namespace zel::menu

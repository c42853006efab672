/*
 * Changes columns of an existing dish, either as a batch taken from a DTO or one at a time for
 * status and thumbnail. The batch goes through a column-update builder; the single setters run
 * fixed statements. Neither path reads the row first.
 */
#include "menu/item_update.hpp"

#include "db/column_updates.hpp"
#include "db/statement.hpp"

namespace zel::menu {
namespace {

constexpr const char* kSetItemStatus = "UPDATE menu_items SET status = ? WHERE id = ?";
constexpr const char* kSetItemThumbnail = "UPDATE menu_items SET thumbnail_path = ? WHERE id = ?";

}  // namespace

// One statement per field given, in this fixed order; each names its column here, never from
// the request.
void write_item_fields(db::Database& db, const std::string& id, const UpdateMenuItemDto& dto) {
  // The statements are separate, so the caller's transaction makes them one change: a refused
  // status comes after name, description, ingredients and price.
  db::ColumnUpdates()
      .given("name", dto.name)
      .given("description", dto.description)
      .given("ingredients", dto.ingredients)
      .given("price", dto.price)
      .given("status", dto.status)
      .given("prep_time_minutes", dto.prep_time_minutes)
      .given("photo_path", dto.photo_path)
      .given("thumbnail_path", dto.thumbnail_path)
      .given("video_path", dto.video_path)
      .given("print_station", dto.print_station)
      .given("allergens", dto.allergens)
      .given("nutrition_info", dto.nutrition_info)
      .given("quantity_available", dto.quantity_available)
      .run(db, "menu_items", "id", id);
}

// Leaves quantity_available alone, whatever status is set.
void set_item_status(db::Database& db, const std::string& id, std::string_view status) {
  db::exec(db, kSetItemStatus, status, id);
}

// A stored thumbnail takes the dish out of the backfill's selection, which looks for NULL.
void set_item_thumbnail(db::Database& db, const std::string& id, const std::string& thumbnail_path) {
  db::exec(db, kSetItemThumbnail, thumbnail_path, id);
}

}  // namespace zel::menu

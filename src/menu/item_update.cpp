#include "menu/item_update.hpp"

#include "db/statement.hpp"

namespace zel::menu {
namespace {

constexpr const char* kSetItemStatus = "UPDATE menu_items SET status = ? WHERE id = ?";
constexpr const char* kSetItemThumbnail = "UPDATE menu_items SET thumbnail_path = ? WHERE id = ?";

}  // namespace

// Each statement names its column here, never from the request.
void write_item_fields(db::Database& db, const std::string& id, const UpdateMenuItemDto& dto) {
  db::exec_if_given(db, "UPDATE menu_items SET name = ? WHERE id = ?", dto.name, id);
  db::exec_if_given(db, "UPDATE menu_items SET description = ? WHERE id = ?", dto.description, id);
  db::exec_if_given(db, "UPDATE menu_items SET ingredients = ? WHERE id = ?", dto.ingredients, id);
  db::exec_if_given(db, "UPDATE menu_items SET price = ? WHERE id = ?", dto.price, id);
  db::exec_if_given(db, kSetItemStatus, dto.status, id);
  db::exec_if_given(db, "UPDATE menu_items SET prep_time_minutes = ? WHERE id = ?", dto.prep_time_minutes, id);
  db::exec_if_given(db, "UPDATE menu_items SET photo_path = ? WHERE id = ?", dto.photo_path, id);
  db::exec_if_given(db, kSetItemThumbnail, dto.thumbnail_path, id);
  db::exec_if_given(db, "UPDATE menu_items SET video_path = ? WHERE id = ?", dto.video_path, id);
  db::exec_if_given(db, "UPDATE menu_items SET print_station = ? WHERE id = ?", dto.print_station, id);
  db::exec_if_given(db, "UPDATE menu_items SET allergens = ? WHERE id = ?", dto.allergens, id);
  db::exec_if_given(db, "UPDATE menu_items SET nutrition_info = ? WHERE id = ?", dto.nutrition_info, id);
  if (dto.quantity_available.present) {
    db::exec(db, "UPDATE menu_items SET quantity_available = ? WHERE id = ?", dto.quantity_available.value, id);
  }
}

void set_item_status(db::Database& db, const std::string& id, std::string_view status) {
  db::exec(db, kSetItemStatus, status, id);
}

void set_item_thumbnail(db::Database& db, const std::string& id, const std::string& thumbnail_path) {
  db::exec(db, kSetItemThumbnail, thumbnail_path, id);
}

}  // namespace zel::menu

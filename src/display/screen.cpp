/*
 * Reads display_screens through the caller's database handle, one row by id or the whole table,
 * and has DisplayScreen::from_row decode each row by column name.
 */
#include "display/screen.hpp"

namespace zel::display {
namespace {

constexpr const char* kScreenById = "SELECT * FROM display_screens WHERE id = ?";
constexpr const char* kScreenAll = "SELECT * FROM display_screens ORDER BY created_at ASC, rowid ASC";

}  // namespace

std::optional<DisplayScreen> load_screen(db::Database& db, const std::string& id) {
  return db::query_optional(db, kScreenById, DisplayScreen::from_row, id);
}

std::vector<DisplayScreen> load_all_screens(db::Database& db) {
  return db::query_all(db, kScreenAll, DisplayScreen::from_row);
}

}  // namespace zel::display

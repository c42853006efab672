/*
 * Reads display_contents through the caller's database handle, one row by id or the whole table,
 * and has DisplayContent::from_row decode each row by column name.
 */
#include "display/content.hpp"

namespace zel::display {
namespace {

constexpr const char* kContentById = "SELECT * FROM display_contents WHERE id = ?";
constexpr const char* kContentAll = "SELECT * FROM display_contents ORDER BY created_at DESC, rowid DESC";

}  // namespace

std::optional<DisplayContent> load_content(db::Database& db, const std::string& id) {
  return db::query_optional(db, kContentById, DisplayContent::from_row, id);
}

std::vector<DisplayContent> load_all_contents(db::Database& db) {
  return db::query_all(db, kContentAll, DisplayContent::from_row);
}

}  // namespace zel::display

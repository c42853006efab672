/*
 * Lists, creates, changes and deletes floor zones, keeping sort_order as one running sequence
 * across all floors. The list sorts by floor first, so that sequence only decides the order within
 * a floor. insert_zone works on a caller's write, and create_zone wraps it in one of its own and
 * reads the stored row back.
 */
#include "tables/zone.hpp"

#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/column_updates.hpp"
#include "db/write.hpp"

namespace zel::tables {
namespace {

constexpr const char* kList = "SELECT * FROM table_zones ORDER BY floor_level ASC, sort_order ASC";
constexpr const char* kZoneById = "SELECT * FROM table_zones WHERE id = ?";
// MAX over an empty table is NULL, so the first zone gets -1 + 1 = 0. With positions 0, 1 and 4
// the next is 5: gaps are not filled.
constexpr const char* kNextPosition = "SELECT COALESCE(MAX(sort_order), -1) + 1 AS position FROM table_zones";
constexpr const char* kInsertZone =
    "INSERT INTO table_zones (id, name, sort_order, floor_level, floor_label) VALUES (?, ?, ?, ?, ?)";
constexpr const char* kTableCount = "SELECT COUNT(*) AS n FROM restaurant_tables WHERE zone_id = ?";
constexpr const char* kDeleteZone = "DELETE FROM table_zones WHERE id = ?";

}  // namespace

std::vector<TableZone> list_zones(db::Database& db) { return db::query_all(db, kList, TableZone::from_row); }

std::string insert_zone(db::Database& db, const NewZone& zone) {
  auto id = new_id();
  // The position is read by one statement and used by the next, so both must run in the same
  // write.
  const auto position = db::query_scalar<std::int64_t>(db, kNextPosition);
  db::exec(db, kInsertZone, id, zone.name, position, zone.floor_level, zone.floor_label);
  return id;
}

// The position and the insert share the write, so two zones created at once never get the same
// sort_order.
TableZone create_zone(db::Pool& pool, const NewZone& zone) {
  return db::write(pool, [&](db::Database& db) {
    const auto id = insert_zone(db, zone);
    return db::query_one(db, kZoneById, TableZone::from_row, id);
  });
}

TableZone update_zone(db::Pool& pool, const std::string& id, const ZoneChange& change) {
  std::optional<std::string> name;
  // Names are trimmed and checked before the write starts, so a blank one is refused without
  // touching the database: " Bar " becomes "Bar", while spaces alone are refused.
  if (change.name) {
    name = trim_white_space(*change.name);
    if (name->empty()) throw ApiError::bad_request("le nom de la zone est requis");
  }
  std::optional<std::string> floor_label;
  // An absent label stays empty here and leaves the column alone; a blank one that was given
  // overwrites it with empty text.
  if (change.floor_label) floor_label = trim_white_space(*change.floor_label);
  auto zone = db::write(pool, [&](db::Database& db) {
    db::ColumnUpdates()
        .given("name", name)
        .given("floor_level", change.floor_level)
        .given("floor_label", floor_label)
        .run(db, "table_zones", "id", id);
    return db::query_optional(db, kZoneById, TableZone::from_row, id);
  });
  // Thrown after the write has ended, which leaves nothing to undo: for an unknown id the update
  // matched no row.
  if (!zone) throw ApiError::not_found("zone");
  return std::move(*zone);
}

// The count and the delete share the write: no table can move into the zone between them.
void delete_zone(db::Pool& pool, const std::string& id) {
  db::write(pool, [&](db::Database& db) {
    if (db::query_scalar<std::int64_t>(db, kTableCount, id) > 0) {
      throw ApiError::bad_request("impossible de supprimer une zone qui contient encore des tables");
    }
    db::exec(db, kDeleteZone, id);
  });
}

}  // namespace zel::tables

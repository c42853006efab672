#pragma once
// The zones of the dining floor (table_zones) and the operations on them. Each operation that
// writes runs in one db::write; refusals are ApiError and leave nothing written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::tables {

inline constexpr const char* kGroundFloorLabel = "Rez-de-chaussee";

struct TableZone {
  std::string id;
  std::string name;
  std::int64_t sort_order = 0;
  std::int64_t floor_level = 0;
  std::string floor_label;

  static constexpr auto fields =
      db::fields(db::field("id", &TableZone::id), db::field("name", &TableZone::name),
                 db::field("sort_order", &TableZone::sort_order), db::field("floor_level", &TableZone::floor_level),
                 db::field("floor_label", &TableZone::floor_label));

  static TableZone from_row(const db::Row& row) { return db::from_row<TableZone>(row); }
};

// Floors from the lowest level up, then sort_order. Throws db::DbError.
std::vector<TableZone> list_zones(db::Database& db);

struct NewZone {
  std::string name;  // stored as given
  std::int64_t floor_level = 0;
  std::string floor_label = kGroundFloorLabel;
};

// Inserts the zone after the existing ones (one more than the largest sort_order, 0 for the
// first); its id. Runs in the caller's write. Throws db::DbError.
std::string insert_zone(db::Database& db, const NewZone& zone);

TableZone create_zone(db::Pool& pool, const NewZone& zone);

struct ZoneChange {
  std::optional<std::string> name;  // trimmed; blank is ApiError 400 "le nom de la zone est requis"
  std::optional<std::int64_t> floor_level;
  std::optional<std::string> floor_label;  // trimmed, blank stored empty
};

// The zone as stored afterwards; ApiError 404 "zone introuvable" when no zone has the id.
TableZone update_zone(db::Pool& pool, const std::string& id, const ZoneChange& change);

// ApiError 400 while the zone still holds tables; deleting an unknown id is no error.
void delete_zone(db::Pool& pool, const std::string& id);

}  // namespace zel::tables

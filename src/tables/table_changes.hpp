#pragma once
// Staff changes to the floor's tables. Each answers the table's board row as it is afterwards;
// the values are checked by the schema alone (status list, foreign keys), whose refusal is a
// db::DbError that leaves nothing written.

#include <cstdint>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "events/sink.hpp"
#include "tables/board.hpp"

namespace zel::tables {

// A free table with a QR token of its own; the number is stored as given.
TableOverview create_table(db::Pool& pool, const Clock& clock, const std::string& zone_id, const std::string& number,
                           std::int64_t seats);

struct TableChange {
  std::optional<std::string> status;
  std::optional<std::string> server_id;
  std::optional<std::int64_t> seats;
  std::optional<std::string> number;
  std::optional<bool> qr_active;
  std::optional<std::string> zone_id;
};

// The given fields, all or none, announced as "table.updated" with the table's row; a change of
// waiter is logged as "table.server_changed" by `caller_id`. An id that names no table is
// db::DbError (no rows), and nothing is written.
TableOverview update_table(db::Pool& pool, const Clock& clock, events::Sink& sink, const std::string& id,
                           const TableChange& change, const std::string& caller_id);

// ApiError 400 while the table has an open order; an unknown id is no error.
void delete_table(db::Pool& pool, const std::string& id);

// A new QR token, and the QR code switched on again; ApiError 404 "table introuvable".
TableOverview regenerate_table_qr(db::Pool& pool, const Clock& clock, const std::string& id);

}  // namespace zel::tables

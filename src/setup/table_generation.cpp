#include "setup/table_generation.hpp"

#include <fmt/format.h>

#include "api/error.hpp"
#include "common/clock.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::setup {
namespace {

constexpr const char* kNextZonePosition = "SELECT COALESCE(MAX(sort_order), -1) + 1 AS position FROM table_zones";
constexpr const char* kInsertZone = "INSERT INTO table_zones (id, name, sort_order) VALUES (?, ?, ?)";
constexpr const char* kInsertTable =
    "INSERT INTO restaurant_tables (id, zone_id, number, seats, qr_token, status, created_at) "
    "VALUES (?, ?, ?, ?, ?, 'libre', ?)";

}  // namespace

GeneratedTables generate_tables(db::Pool& pool, const Clock& clock, const TableGeneration& request) {
  if (request.count < 1 || request.count > kMaxGeneratedTables) {
    throw api::ApiError::bad_request("nombre de tables invalide (1 a 200)");
  }
  auto transaction = db::Transaction::write(pool);
  auto& db = transaction.db();
  const auto position = db::query_scalar<std::int64_t>(db, kNextZonePosition);
  const auto zone_id = new_id();
  db::exec(db, kInsertZone, zone_id, trim_white_space(request.zone_name), position);
  const auto created_at = now_rfc3339(clock);
  for (std::int64_t n = 1; n <= request.count; ++n) {
    db::exec(db, kInsertTable, new_id(), zone_id, fmt::format("{}{:02}", request.prefix, n), request.seats, new_id(),
             created_at);
  }
  transaction.commit();
  return {request.count, zone_id};
}

}  // namespace zel::setup

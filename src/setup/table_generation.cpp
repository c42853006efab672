/*
 * Fills a new zone with numbered tables in a single write, after checking the count so that a
 * refused request never opens a transaction.
 */
#include "setup/table_generation.hpp"

#include <fmt/format.h>

#include "common/api_error.hpp"
#include "common/clock.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "db/write.hpp"
#include "tables/table.hpp"
#include "tables/zone.hpp"

namespace zel::setup {

GeneratedTables generate_tables(db::Pool& pool, const Clock& clock, const TableGeneration& request) {
  if (request.count < 1 || request.count > kMaxGeneratedTables) {
    throw ApiError::bad_request("nombre de tables invalide (1 a 200)");
  }
  const auto zone_id = db::write(pool, [&](db::Database& db) {
    const auto zone = tables::insert_zone(db, {.name = trim_white_space(request.zone_name)});
    // Read once, so the whole batch carries the same creation time.
    const auto created_at = now_rfc3339(clock);
    for (std::int64_t n = 1; n <= request.count; ++n) {
      // Two digits are a minimum width, not a limit: with prefix "T", n = 7 gives "T07" and n =
      // 120 gives "T120".
      tables::insert_table(db, {.id = new_id(),
                                .zone_id = zone,
                                .number = fmt::format("{}{:02}", request.prefix, n),
                                .seats = request.seats,
                                .qr_token = new_id(),
                                .created_at = created_at});
    }
    return zone;
  });
  return {request.count, zone_id};
}

}  // namespace zel::setup

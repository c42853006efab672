#pragma once

#include <cstdint>
#include <string>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace zel::setup {

struct TableGeneration {
  std::string zone_name;  // stored trimmed
  std::int64_t count = 0;
  std::string prefix;  // used as given
  std::int64_t seats = 4;
};

struct GeneratedTables {
  std::int64_t tables_created;
  std::string zone_id;
};

inline constexpr std::int64_t kMaxGeneratedTables = 200;

// One new zone after the existing ones, holding `count` free tables numbered prefix + "01",
// "02", ..., each with its own QR token; written in one transaction, so a failure leaves
// nothing. A count outside 1 to 200 is ApiError 400 "nombre de tables invalide (1 a 200)".
GeneratedTables generate_tables(db::Pool& pool, const Clock& clock, const TableGeneration& request);

}  // namespace zel::setup

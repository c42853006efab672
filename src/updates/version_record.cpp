#include "updates/version_record.hpp"

#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::updates {
namespace {

constexpr const char* kLastVersion = "SELECT new_version FROM update_history ORDER BY installed_at DESC LIMIT 1";
constexpr const char* kInsertVersion =
    "INSERT INTO update_history (id, previous_version, new_version, status, installed_at) "
    "VALUES (?, ?, ?, 'installee', ?)";

std::optional<std::string> last_version(db::Database& db) {
  return db::query_optional(db, kLastVersion, db::column<std::string>("new_version"));
}

}  // namespace

void record_version(db::Pool& pool, const Clock& clock, std::string_view version) {
  // Most starts find their version recorded: they need neither the write lock nor the writers'
  // connection, whose schema would be read at every start.
  if (last_version(pool.acquire().db()) == version) return;
  db::write(pool, [&](db::Database& db) {
    const auto last = last_version(db);
    if (last != version) db::exec(db, kInsertVersion, new_id(), last, std::string(version), now_rfc3339(clock));
  });
}

}  // namespace zel::updates

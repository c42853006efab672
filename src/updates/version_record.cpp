#include "updates/version_record.hpp"

#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::updates {
namespace {

constexpr const char* kLastVersion = "SELECT new_version FROM update_history ORDER BY installed_at DESC LIMIT 1";
constexpr const char* kInsertVersion =
    "INSERT INTO update_history (id, previous_version, new_version, status, installed_at) "
    "VALUES (?, ?, ?, 'installee', ?)";

}  // namespace

void record_version(db::Pool& pool, const Clock& clock, std::string_view version) {
  auto tx = db::Transaction::write(pool);
  const auto last = db::query_optional(tx.db(), kLastVersion, db::column<std::string>("new_version"));
  if (last && *last == version) return;
  db::exec(tx.db(), kInsertVersion, new_id(), last, std::string(version), now_rfc3339(clock));
  tx.commit();
}

}  // namespace zel::updates

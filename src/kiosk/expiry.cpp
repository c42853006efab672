#include "kiosk/expiry.hpp"

#include "db/error.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "kiosk/holds.hpp"

namespace zel::kiosk {
namespace {

constexpr const char* kLapsedHolds = "SELECT id, table_id FROM table_holds WHERE status = 'active' AND expires_at < ?";
constexpr const char* kExpireHold = "UPDATE table_holds SET status = 'expired' WHERE id = ? AND status = 'active'";
constexpr const char* kAnyLapsedSession =
    "SELECT EXISTS (SELECT 1 FROM kiosk_sessions WHERE status = 'active' AND expires_at < ?)";
constexpr const char* kExpireSessions =
    "UPDATE kiosk_sessions SET status = 'expired' WHERE status = 'active' AND expires_at < ?";

std::vector<ExpiredHold> lapsed_holds(db::Pool& pool, const std::string& now) {
  try {
    auto connection = pool.acquire();
    return db::query_all(
        connection.db(), kLapsedHolds,
        [](const db::Row& row) {
          return ExpiredHold{row.get<std::string>("id"), row.get<std::string>("table_id")};
        },
        now);
  } catch (const db::DbError&) {
    return {};
  }
}

// Read first: most passes find none, and need neither the write lock nor the writers' connection.
bool any_lapsed_session(db::Pool& pool, const std::string& now) {
  try {
    auto connection = pool.acquire();
    return db::query_scalar<std::int64_t>(connection.db(), kAnyLapsedSession, now) != 0;
  } catch (const db::DbError&) {
    return false;
  }
}

template <class... Args>
int write_quietly(db::Pool& pool, const char* sql, const Args&... args) {
  try {
    return db::with_write_connection(pool, [&](db::Database& db) { return db::exec(db, sql, args...); });
  } catch (const db::DbError&) {
    return 0;
  }
}

}  // namespace

std::vector<ExpiredHold> expire_lapsed(db::Pool& pool, Instant now) {
  const auto at = to_rfc3339(now);
  std::vector<ExpiredHold> expired;
  for (auto& hold : lapsed_holds(pool, at)) {
    if (write_quietly(pool, kExpireHold, hold.id) > 0) expired.push_back(std::move(hold));
  }
  if (any_lapsed_session(pool, at)) write_quietly(pool, kExpireSessions, at);
  return expired;
}

void expire_kiosk_claims(const events::Env& env) {
  for (const auto& hold : expire_lapsed(env.pool, env.clock.now())) {
    announce_hold_ended(env.publisher, hold.id, hold.table_id, "expired");
  }
}

}  // namespace zel::kiosk

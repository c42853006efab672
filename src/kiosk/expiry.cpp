#include "kiosk/expiry.hpp"

#include "db/error.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "kiosk/holds.hpp"

namespace zel::kiosk {
namespace {

constexpr const char* kLapsedHolds = "SELECT id, table_id FROM table_holds WHERE status = 'active' AND expires_at < ?";
constexpr const char* kExpireHold = "UPDATE table_holds SET status = 'expired' WHERE id = ? AND status = 'active'";
constexpr const char* kAnyLapsedSession =
    "SELECT EXISTS (SELECT 1 FROM kiosk_sessions WHERE status = 'active' AND expires_at < ?)";
constexpr const char* kExpireSessions =
    "UPDATE kiosk_sessions SET status = 'expired' WHERE status = 'active' AND expires_at < ?";

struct LapsedHold {
  std::string id;
  std::string table_id;
};

std::vector<LapsedHold> lapsed_holds(db::Pool& pool, const std::string& now) {
  try {
    auto connection = pool.acquire();
    return db::query_all(
        connection.db(), kLapsedHolds,
        [](const db::Row& row) {
          return LapsedHold{row.get<std::string>("id"), row.get<std::string>("table_id")};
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

// Announced only when this pass set it: a hold converted or cancelled since the selection is
// left out. A failure is dropped; the next pass is the retry.
void expire_hold(const events::Env& env, const LapsedHold& hold) {
  try {
    db::write(env.pool, [&](db::Write& write) {
      if (db::exec(write.db(), kExpireHold, hold.id) == 0) return;
      events::Announcer announce(write, env.sink);
      announce_hold_ended(announce, hold.id, hold.table_id, "expired");
    });
  } catch (const db::DbError&) {
  }
}

void expire_sessions(db::Pool& pool, const std::string& now) {
  try {
    db::write_statement(pool, kExpireSessions, now);
  } catch (const db::DbError&) {
  }
}

}  // namespace

void expire_kiosk_claims(const events::Env& env) {
  const auto now = to_rfc3339(env.clock.now());
  for (const auto& hold : lapsed_holds(env.pool, now)) expire_hold(env, hold);
  if (any_lapsed_session(env.pool, now)) expire_sessions(env.pool, now);
}

}  // namespace zel::kiosk

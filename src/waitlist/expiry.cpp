/*
 * Ends the offers that ran out and puts their parties back in the queue. A pass fixes one instant,
 * selects the due offers, then gives each a write of its own, so a failure on one lets the rest go
 * on. An offer may be confirmed between selection and write, so the write tests the offer's and
 * the entry's status again.
 */
#include "waitlist/expiry.hpp"

#include "common/api_error.hpp"
#include "db/error.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "waitlist/status.hpp"

namespace zel::waitlist {
namespace {

// Texts are compared, so the order holds as long as expires_at is stored in the form to_rfc3339
// gives.
constexpr const char* kDue =
    "SELECT wa.id, wa.waitlist_entry_id, wa.table_id FROM waitlist_assignments wa\n"
    "WHERE wa.status = 'active' AND wa.expires_at < ?";
constexpr const char* kExpireEntries =
    "UPDATE waitlist_assignments SET status = 'expired' WHERE id = ? AND status = 'active'";
constexpr const char* kReason = "attribution expiree, client non presente";

struct Due {
  std::string id;
  std::string entry_id;
  std::string table_id;
};

std::vector<Due> due_offers(db::Pool& pool, const std::string& now) {
  try {
    auto connection = pool.acquire();
    return db::query_all(
        connection.db(), kDue,
        [](const db::Row& row) {
          return Due{row.get<std::string>("id"), row.get<std::string>("waitlist_entry_id"),
                     row.get<std::string>("table_id")};
        },
        now);
  } catch (const db::DbError&) {
    // A failed selection counts as nothing due; the offers stay active for a later pass.
    return {};
  }
}

// Nothing when the offer ended otherwise since the selection.
void expire(const events::Env& env, Instant now, const Due& due) {
  db::write(env.pool, [&](db::Write& write) {
    if (db::exec(write.db(), kExpireEntries, due.id) == 0) return;
    // An entry moved on meanwhile, say to "cancelled", keeps its status: the call gives none, the
    // offer still ends and the table's event goes out alone.
    const auto waiting = set_waitlist_status(
        write, now, {.entry_id = due.entry_id, .status = "waiting", .reason = kReason}, From::Assigned);
    events::Announcer announce(write, env.sink);
    if (waiting) announce_entry(announce, "waitlist.entry.updated", *waiting);
    announce.publish(
        events::Event::for_table("waitlist.assignment.expired", due.table_id, {{"entry_id", due.entry_id}}));
  });
}

}  // namespace

void expire_waitlist_offers(const events::Env& env) {
  const auto now = env.clock.now();
  for (const auto& due : due_offers(env.pool, to_rfc3339(now))) {
    try {
      expire(env, now, due);
    } catch (const db::DbError&) {
    } catch (const ApiError&) {
    }
  }
}

}  // namespace zel::waitlist

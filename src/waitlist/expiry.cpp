#include "waitlist/expiry.hpp"

#include "common/api_error.hpp"
#include "db/error.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "waitlist/status.hpp"

namespace zel::waitlist {
namespace {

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
    return {};
  }
}

// None when the offer ended otherwise since the selection.
std::optional<LapsedOffer> expire(db::Pool& pool, Instant now, const Due& due) {
  auto tx = db::Transaction::write(pool);
  if (db::exec(tx.db(), kExpireEntries, due.id) == 0) {
    tx.commit();
    return std::nullopt;
  }
  auto waiting =
      set_waitlist_status(tx, now, {.entry_id = due.entry_id, .status = "waiting", .reason = kReason}, From::Assigned);
  tx.commit();
  return LapsedOffer{due.entry_id, due.table_id, std::move(waiting)};
}

}  // namespace

std::vector<LapsedOffer> expire_waitlist_assignments(db::Pool& pool, Instant now) {
  std::vector<LapsedOffer> lapsed;
  for (const auto& due : due_offers(pool, to_rfc3339(now))) {
    try {
      if (auto offer = expire(pool, now, due)) lapsed.push_back(std::move(*offer));
    } catch (const db::DbError&) {
    } catch (const ApiError&) {
    }
  }
  return lapsed;
}

void expire_waitlist_offers(const events::Env& env) {
  for (const auto& offer : expire_waitlist_assignments(env.pool, env.clock.now())) {
    if (offer.waiting) announce_entry(env.publisher, "waitlist.entry.updated", *offer.waiting);
    env.publisher.publish(
        events::Event::for_table("waitlist.assignment.expired", offer.table_id, {{"entry_id", offer.entry_id}}));
  }
}

}  // namespace zel::waitlist

/*
 * Changes an entry's status and records the change. The overload taking a db::Write does the work
 * for the others here and for the offer and expiry code: it reads the entry, updates it, adds the
 * history row and reads the entry back, all in the caller's transaction. It publishes nothing,
 * which leaves the announcing to whoever opened the write.
 */
#include "waitlist/status.hpp"

#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "events/announcer.hpp"
#include "waitlist/offers.hpp"

namespace zel::waitlist {
namespace {

// A null second value keeps the stored called_at: a party called at 12:00 and seated later keeps
// 12:00, while a second call replaces it.
constexpr const char* kMoveAny =
    "UPDATE waitlist_entries SET status = ?, called_at = COALESCE(?, called_at) WHERE id = ?";
constexpr const char* kMoveWaiting =
    "UPDATE waitlist_entries SET status = ?, called_at = COALESCE(?, called_at) WHERE id = ? "
    "AND status IN ('waiting', 'table_expected_soon')";
constexpr const char* kMoveAssigned =
    "UPDATE waitlist_entries SET status = ?, called_at = COALESCE(?, called_at) WHERE id = ? "
    "AND status = 'table_assigned'";
constexpr const char* kHistory =
    "INSERT INTO waitlist_status_history (id, waitlist_entry_id, from_status, to_status, changed_by_user_id, reason, "
    "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kAbsentReason = "client ne s'est pas presente";

// The statements take the same values in the same order, so one exec call runs whichever is
// chosen.
const char* move_statement(From from) {
  switch (from) {
    case From::Waiting:
      return kMoveWaiting;
    case From::Assigned:
      return kMoveAssigned;
    case From::Any:
      break;
  }
  return kMoveAny;
}

}  // namespace

std::optional<WaitlistEntry> set_waitlist_status(db::Write& write, Instant at, const StatusChange& change, From from) {
  auto& db = write.db();
  // Gives the history its from_status and throws for an unknown entry, so that no row changed
  // below means the wrong status.
  const auto before = load_waitlist_entry(db, change.entry_id);
  const auto now = to_rfc3339(at);
  const std::optional<std::string> called_at = change.status == "called" ? std::optional(now) : std::nullopt;
  if (db::exec(db, move_statement(from), change.status, called_at, change.entry_id) == 0) return std::nullopt;
  // Setting the status an entry already has adds a row too, say from "waiting" to "waiting".
  db::exec(db, kHistory, new_id(), change.entry_id, before.status, change.status, change.user_id, change.reason, now);
  return load_waitlist_entry(db, change.entry_id);
}

WaitlistEntry set_waitlist_status(const events::Env& env, const StatusChange& change) {
  return db::write(env.pool, [&](db::Write& write) {
    auto entry = set_waitlist_status(write, env.clock.now(), change);
    events::Announcer announce(write, env.sink);
    announce_entry(announce, "waitlist.entry.updated", *entry);
    if (entry->status == "called") announce_entry(announce, "waitlist.entry.called", *entry);
    return std::move(*entry);
  });
}

WaitlistEntry update_waitlist_status(const events::Env& env, const StatusChange& change) {
  if (!is_waitlist_status(change.status)) throw ApiError::bad_request("statut invalide");
  return set_waitlist_status(env, change);
}

WaitlistEntry mark_waitlist_absent(const events::Env& env, const std::string& entry_id,
                                   const std::optional<std::string>& user_id) {
  return db::write(env.pool, [&](db::Write& write) {
    // The result is dropped because a party without an offer may be marked absent too. An offer
    // left active would be picked up by a later expiry pass.
    end_active_offer(write.db(), entry_id, OfferEnd::Expired);
    auto entry =
        set_waitlist_status(write, env.clock.now(),
                            {.entry_id = entry_id, .status = "absent", .user_id = user_id, .reason = kAbsentReason});
    events::Announcer announce(write, env.sink);
    announce_entry(announce, "waitlist.entry.updated", *entry);
    return std::move(*entry);
  });
}

}  // namespace zel::waitlist

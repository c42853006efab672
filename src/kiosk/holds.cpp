/*
 * Claims and gives up tables through rows of table_holds, making each change and publishing its
 * event inside one db::write. hold_table checks the table and its waitlist offers, inserts the
 * row, points the session at it and publishes the stored hold. cancel_hold ends a hold only while
 * it is active. Both ways a hold can lapse, cancellation here and the background expiry pass,
 * share announce_hold_ended, which works on the caller's announcer so that the event belongs to
 * the caller's write.
 */
#include "kiosk/holds.hpp"

#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "db/error.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "kiosk/options.hpp"

namespace zel::kiosk {
namespace {

constexpr const char* kSeats = "SELECT seats FROM restaurant_tables WHERE id = ? AND status = 'libre'";
constexpr const char* kOffered =
    "SELECT COUNT(*) FROM waitlist_assignments WHERE table_id = ? AND status = 'active' AND expires_at > ?";
// No query looks for another hold of the table beforehand: the unique index on active rows refuses
// the insert instead.
constexpr const char* kInsertHold =
    "INSERT INTO table_holds (id, table_id, kiosk_device_id, kiosk_session_id, guest_count, status, created_at, "
    "expires_at) VALUES (?, ?, ?, ?, ?, 'active', ?, ?)";
constexpr const char* kNameOnSession = "UPDATE kiosk_sessions SET table_hold_id = ? WHERE id = ?";
constexpr const char* kHoldById = "SELECT * FROM table_holds WHERE id = ?";
constexpr const char* kActiveById = "SELECT * FROM table_holds WHERE id = ? AND status = 'active'";
constexpr const char* kCancel = "UPDATE table_holds SET status = 'cancelled' WHERE id = ? AND status = 'active'";

constexpr const char* kGone = "cette table n'est plus disponible";

}  // namespace

// The table's state and its waitlist offer are read in the inserting write, so that no table
// offered to a waiting party meanwhile is held as well.
TableHold hold_table(const events::Env& env, const KioskSession& session, const std::string& table_id,
                     std::int64_t guest_count) {
  const auto seconds = hold_duration_seconds(kiosk_settings(env.settings));
  const auto id = new_id();
  return db::write(env.pool, [&](db::Write& write) {
    auto& db = write.db();
    // The clock is read inside the write, so time spent waiting to enter it does not shorten the
    // hold. The same instant serves the offer check, created_at and the expiry.
    const auto now = env.clock.now();
    const auto seats = db::query_optional(db, kSeats, db::column<std::int64_t>("seats"), table_id);
    if (!seats) throw ApiError::bad_request(kGone);
    // An exact fit is accepted: four guests may take a table of four, five are refused.
    if (*seats < guest_count) throw ApiError::bad_request("cette table n'a pas assez de places");
    // Strictly later, so an offer expiring at this very instant no longer blocks the table.
    if (db::query_scalar<std::int64_t>(db, kOffered, table_id, to_rfc3339(now)) > 0) {
      throw ApiError::bad_request(kGone);
    }
    try {
      db::exec(db, kInsertHold, id, table_id, session.kiosk_device_id, session.id, guest_count, to_rfc3339(now),
               to_rfc3339(end_after(now, seconds, kDefaultHoldSeconds)));
    } catch (const db::DbError& e) {
      // Only the clash on the unique index becomes a 409; other database errors keep their type
      // for the caller.
      if (e.is_unique_violation()) throw ApiError(409, "cette table vient d'etre selectionnee par un autre client");
      throw;
    }
    db::exec(db, kNameOnSession, id, session.id);
    // Read back so that the event and the caller both get the row as stored.
    auto hold = db::query_one(db, kHoldById, TableHold::from_row, id);
    events::Announcer(write, env.sink)
        .publish(events::Event::for_table("table.hold.created", hold.table_id, db::to_value<nlohmann::json>(hold)));
    return hold;
  });
}

std::optional<TableHold> cancel_hold(db::Pool& pool, events::Sink& sink, const std::string& id) {
  return db::write(pool, [&](db::Write& write) -> std::optional<TableHold> {
    auto hold = db::query_optional(write.db(), kActiveById, TableHold::from_row, id);
    // The row is read first because the event needs its table_id, while the update yields only a
    // count. A count of zero means nothing was cancelled, so nothing is announced.
    if (!hold || db::exec(write.db(), kCancel, id) == 0) return std::nullopt;
    events::Announcer announce(write, sink);
    announce_hold_ended(announce, hold->id, hold->table_id, "cancelled");
    return hold;
  });
}

void announce_hold_ended(events::Announcer& announce, const std::string& hold_id, const std::string& table_id,
                         const char* reason) {
  announce.publish(
      events::Event::for_table("table.hold.expired", table_id, {{"hold_id", hold_id}, {"reason", reason}}));
}

}  // namespace zel::kiosk

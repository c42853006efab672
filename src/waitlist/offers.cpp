/*
 * Gives a waiting party a free table and later seats it there. assign_waitlist_table reads the
 * entry and the offer's length first, then checks the table, inserts the offer and moves the entry
 * in one write; confirm_waitlist_seated starts from the active offer, which names the table to
 * occupy. Status changes and their history go through set_waitlist_status, and events are
 * published last, once the rows they describe are changed.
 */
#include "waitlist/offers.hpp"

#include "activity/activity.hpp"
#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "db/error.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "kiosk/options.hpp"
#include "tables/table.hpp"
#include "waitlist/status.hpp"

namespace zel::waitlist {
namespace {

constexpr const char* kActiveOffer =
    "SELECT id, table_id FROM waitlist_assignments WHERE waitlist_entry_id = ? AND status = 'active'";
constexpr const char* kConfirm =
    "UPDATE waitlist_assignments SET status = 'confirmed' WHERE id = ? AND status = 'active'";
constexpr const char* kExpireOffer =
    "UPDATE waitlist_assignments SET status = 'expired' WHERE id = ? AND status = 'active'";
// A hold past its expires_at no longer blocks the table, even while its status is still 'active'.
// Other waitlist offers are not looked at here; a clash with one surfaces at the insert.
constexpr const char* kFreeSeats =
    "SELECT t.seats FROM restaurant_tables t WHERE t.id = ? AND t.status = 'libre' AND NOT EXISTS (SELECT 1 FROM "
    "table_holds h WHERE h.table_id = t.id AND h.status = 'active' AND h.expires_at > ?)";
constexpr const char* kInsertOffer =
    "INSERT INTO waitlist_assignments (id, waitlist_entry_id, table_id, assigned_by_user_id, status, created_at, "
    "expires_at) VALUES (?, ?, ?, ?, 'active', ?, ?)";

constexpr const char* kNoLongerWaiting = "cette entree n'est plus en attente";

// The same two words as in the From::Waiting statement of set_waitlist_status; the two must change
// together, or an entry passes one test and fails the other.
bool is_waiting(const std::string& status) { return status == "waiting" || status == "table_expected_soon"; }

// After the entry's own event, the table-bound one, which carries no personal field.
void announce_move(events::Announcer& announce, const char* event, const TableMove& move) {
  announce_entry(announce, "waitlist.entry.updated", move.entry);
  announce.publish(
      events::Event::for_table(event, move.table_id, {{"entry_id", move.entry.id}, {"table_id", move.table_id}}));
}

}  // namespace

// Looks up the offer, then ends it by id. expires_at plays no part, so an offer past its time can
// still be confirmed until something expires it. Call it in the same write as the steps that
// depend on the offer's end.
std::optional<ActiveOffer> end_active_offer(db::Database& db, const std::string& entry_id, OfferEnd end) {
  auto offer = db::query_optional(
      db, kActiveOffer,
      [](const db::Row& row) {
        return ActiveOffer{row.get<std::string>("id"), row.get<std::string>("table_id")};
      },
      entry_id);
  if (!offer || db::exec(db, end == OfferEnd::Confirmed ? kConfirm : kExpireOffer, offer->id) == 0) return std::nullopt;
  return offer;
}

// The entry's status is tested before the insert and again by the move after it, so that a
// second offer to one entry meets the unique index (409) and a status changed meanwhile rolls
// the offer back.
TableMove assign_waitlist_table(const events::Env& env, const std::string& entry_id, const std::string& table_id,
                                const std::optional<std::string>& user_id) {
  // Read before the write, so the status may be out of date by the time of the move; the guest
  // count and public number used below are those of this reading.
  const auto entry = load_waitlist_entry(env.pool, entry_id);
  if (!is_waiting(entry.status)) throw ApiError::bad_request(kNoLongerWaiting);
  const auto minutes = waitlist_assignment_minutes(waitlist_settings(env.settings));
  const auto id = new_id();
  return db::write(env.pool, [&](db::Write& write) {
    auto& db = write.db();
    const auto now = env.clock.now();
    const auto seats = db::query_optional(db, kFreeSeats, db::column<std::int64_t>("seats"), table_id, to_rfc3339(now));
    if (!seats) throw ApiError::bad_request("cette table n'est pas disponible");
    // Equal is enough: a party of 4 fits a table of 4, a party of 5 does not.
    if (*seats < entry.guest_count) throw ApiError::bad_request("cette table n'a pas assez de places pour ce groupe");
    const auto expires_at = kiosk::end_after_minutes(now, minutes, kDefaultAssignmentMinutes);
    try {
      db::exec(db, kInsertOffer, id, entry_id, table_id, user_id, to_rfc3339(now), to_rfc3339(expires_at));
    } catch (const db::DbError& e) {
      // A unique violation means a rival offer; other database errors pass on unchanged.
      if (e.is_unique_violation()) throw ApiError(409, "table ou entree deja attribuee");
      throw;
    }
    auto assigned = set_waitlist_status(
        write, now, {.entry_id = entry_id, .status = "table_assigned", .user_id = user_id}, From::Waiting);
    if (!assigned) throw ApiError::bad_request(kNoLongerWaiting);
    activity::log_activity(
        write, env.clock,
        {.user_id = user_id, .action = "waitlist.table_assigned", .module = "waitlist", .detail = entry.public_number});
    TableMove move{std::move(*assigned), table_id};
    events::Announcer announce(write, env.sink);
    announce_move(announce, "waitlist.table.assigned", move);
    return move;
  });
}

TableMove confirm_waitlist_seated(const events::Env& env, const std::string& entry_id,
                                  const std::optional<std::string>& user_id) {
  return db::write(env.pool, [&](db::Write& write) {
    // Ending the offer comes first, as it yields the table and makes a repeated confirmation fail
    // before the table is touched.
    const auto offer = end_active_offer(write.db(), entry_id, OfferEnd::Confirmed);
    if (!offer) throw ApiError::bad_request("aucune attribution active pour cette entree");
    const auto now = env.clock.now();
    tables::set_table_status(write.db(), offer->table_id, "occupee", tables::Opening::Started, to_rfc3339(now));
    // The default From::Any sets no condition on the status and an unknown entry throws, so there
    // is a value to dereference.
    auto seated = set_waitlist_status(write, now, {.entry_id = entry_id, .status = "seated", .user_id = user_id});
    TableMove move{std::move(*seated), offer->table_id};
    events::Announcer announce(write, env.sink);
    announce_move(announce, "waitlist.guest.seated", move);
    return move;
  });
}

}  // namespace zel::waitlist

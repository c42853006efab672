/*
 * Opens, finds and resumes the guest sessions of a table. A plain read through live_guest_session
 * comes first; when it finds nothing live, the pool overload of open_guest_session starts a write
 * and calls the database overload, which expires a stale row and inserts a new one.
 * resume_guest_session is the other way in: a phone sends the six-digit code and receives the keys
 * the session already has. What they share is the table_sessions row, with its status, expiry and
 * count of wrong codes.
 */
#include "tables/guest_session.hpp"

#include "activity/activity.hpp"
#include "common/api_error.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "tables/attempt_lock.hpp"
#include "tables/codes.hpp"

namespace zel::tables {
namespace {

// The expiry is read but not tested here: open_guest_session must still find a stale 'active' row
// in order to expire it, and still_live judges the time.
constexpr const char* kNewestActive =
    "SELECT id, guest_token, expires_at, resume_code FROM table_sessions WHERE table_id = ? AND status = 'active' "
    "ORDER BY created_at DESC LIMIT 1";
constexpr const char* kExpire = "UPDATE table_sessions SET status = 'expired' WHERE id = ? AND status = 'active'";
constexpr const char* kInsertGuestSession =
    "INSERT INTO table_sessions (id, table_id, guest_token, order_id, status, created_at, expires_at, resume_code) "
    "VALUES (?, ?, ?, NULL, 'active', ?, ?, ?)";
// datetime() brings both sides to one form, so that a 'T' or a space between date and time does
// not decide the comparison, as it would between raw strings. An expiry it cannot read gives NULL,
// and the row does not count as live.
constexpr const char* kLive =
    "SELECT id, guest_token, resume_code, resume_attempts, resume_locked_until FROM table_sessions "
    "WHERE table_id = ? AND status = 'active' AND datetime(expires_at) > datetime(?) ORDER BY created_at DESC LIMIT 1";
constexpr const char* kGuestSessionCountMiss =
    "UPDATE table_sessions SET resume_attempts = ?, resume_locked_until = ? WHERE id = ?";
constexpr const char* kClearMisses =
    "UPDATE table_sessions SET resume_attempts = 0, resume_locked_until = NULL WHERE id = ?";

struct ActiveSession {
  std::string id;
  GuestSessionKeys keys;
  std::string expires_at;

  static ActiveSession from_row(const db::Row& row) {
    return {row.get<std::string>("id"),
            {row.get<std::string>("guest_token"), row.get<std::optional<std::string>>("resume_code")},
            row.get<std::string>("expires_at")};
  }
};

struct LiveSession {
  std::string id;
  GuestSessionKeys keys;
  std::int64_t resume_attempts;
  std::optional<std::string> resume_locked_until;

  static LiveSession from_row(const db::Row& row) {
    return {row.get<std::string>("id"),
            {row.get<std::string>("guest_token"), row.get<std::optional<std::string>>("resume_code")},
            row.get<std::int64_t>("resume_attempts"),
            row.get<std::optional<std::string>>("resume_locked_until")};
  }
};

// An unreadable expiry counts as past, so such a row gets replaced. The end is exclusive: a
// six-hour session opened at 12:00 is over at 18:00 exactly.
bool still_live(const ActiveSession& session, Instant now) {
  const auto expiry = parse_rfc3339(session.expires_at, DateTimeSeparator::TOrSpace);
  return expiry && *expiry > now;
}

}  // namespace

std::optional<GuestSessionKeys> open_guest_session(db::Database& db, Instant now, const std::string& table_id,
                                                   std::chrono::seconds lifetime) {
  const auto newest = db::query_optional(db, kNewestActive, ActiveSession::from_row, table_id);
  if (newest) {
    if (still_live(*newest, now)) return std::nullopt;
    // Must come before the insert, which would otherwise meet the table's one active place still
    // taken.
    db::exec(db, kExpire, newest->id);
  }
  GuestSessionKeys fresh{new_id(), random_six_digit_code()};
  db::exec(db, kInsertGuestSession, new_id(), table_id, fresh.guest_token, to_rfc3339(now), to_rfc3339(now + lifetime),
           fresh.resume_code);
  return fresh;
}

std::optional<GuestSessionKeys> live_guest_session(db::Pool& pool, Instant now, const std::string& table_id) {
  auto connection = pool.acquire();
  auto newest = db::query_optional(connection.db(), kNewestActive, ActiveSession::from_row, table_id);
  if (!newest || !still_live(*newest, now)) return std::nullopt;
  return std::move(newest->keys);
}

GuestSessionKeys open_guest_session(db::Pool& pool, const Clock& clock, const std::string& table_id) {
  // One instant serves both the read and the write below, so the same expiry cannot be judged
  // differently by the two.
  const auto now = clock.now();
  if (auto live = live_guest_session(pool, now, table_id)) return std::move(*live);

  // A stale row left 'active' would hold the table's one active place for ever and hand
  // every later party the token of the party before.
  return db::write(pool, [&](db::Database& db) {
    // No result (a live session was found) and a unique violation both go on to the read below;
    // other database errors leave the write.
    try {
      if (auto fresh = open_guest_session(db, now, table_id, kGuestSessionLifetime)) return std::move(*fresh);
    } catch (const db::DbError& e) {
      if (!e.is_unique_violation()) throw;
    }
    // A parallel first scan opened its session since our read: both phones share it.
    return db::query_one(db, kNewestActive, ActiveSession::from_row, table_id).keys;
  });
}

// The lock test, the comparison and the count share one write, so parallel guesses queue and
// each sees the count left by the one before. A miss is kept, then refused.
GuestSessionKeys resume_guest_session(db::Pool& pool, const Clock& clock, const RestaurantTable& table,
                                      std::string_view code) {
  auto keys = db::write(pool, [&](db::Write& write) -> std::optional<GuestSessionKeys> {
    // Read inside the write, so that a guess is judged by the time of its own turn.
    const auto now = clock.now();
    auto live = db::query_optional(write.db(), kLive, LiveSession::from_row, table.id, to_rfc3339(now));
    if (!live) throw ApiError::bad_request("aucun service actif pour cette table");
    // Tested before the comparison: while the lock lasts even the right code is refused, and no
    // attempt is counted.
    if (code_locked(live->resume_locked_until, now)) {
      throw ApiError(429, "trop de tentatives, reessayez dans quelques minutes ou demandez au serveur");
    }
    if (!codes_match(live->keys.resume_code, code)) {
      const auto miss = count_miss(live->resume_attempts, now);
      db::exec(write.db(), kGuestSessionCountMiss, miss.attempts, miss.locked_until, live->id);
      // Leaves by return, not by exception, so that the write commits the count; the refusal
      // follows outside it.
      return std::nullopt;
    }
    // Earlier misses are forgotten: after two wrong codes and a right one, the next phone starts
    // from 0.
    db::exec(write.db(), kClearMisses, live->id);
    activity::log_activity(write, clock,
                           {.action = "client.session_resumed", .module = "client", .detail = table.number});
    return std::move(live->keys);
  });
  if (!keys) throw ApiError::bad_request("code incorrect");
  return std::move(*keys);
}

}  // namespace zel::tables

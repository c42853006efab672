#pragma once
// Guest sessions (table_sessions): the guest token bound to one table, with the six-digit code
// by which other phones join it. A session is live while its status is 'active' and its expiry
// lies ahead; a table has at most one active session.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "db/database.hpp"
#include "db/pool.hpp"
#include "tables/table.hpp"

namespace zel::tables {

inline constexpr std::chrono::hours kGuestSessionLifetime{6};

struct GuestSessionKeys {
  std::string guest_token;
  std::optional<std::string> resume_code;
};

// The table's newest active session while its expiry reads as a later instant than now.
std::optional<GuestSessionKeys> live_guest_session(db::Pool& pool, Instant now, const std::string& table_id);

// The table's newest active session while its expiry reads as a later instant than now;
// otherwise a new session of six hours, after the stale one (if any) is set 'expired' so that
// it frees the table's one active place. When a parallel first scan got there first, its
// session is the answer. Throws db::DbError.
GuestSessionKeys open_guest_session(db::Pool& pool, const Clock& clock, const std::string& table_id);

// A new session of `lifetime` in the caller's write, for a party seated by other means than the
// table's page. A stale 'active' row of the table is first set 'expired'; none when the table
// has a live session. Throws db::DbError (a unique violation when a parallel writer opened one
// first).
std::optional<GuestSessionKeys> open_guest_session(db::Database& db, Instant now, const std::string& table_id,
                                                   std::chrono::seconds lifetime);

// The keys of the table's live session for its right resume code, under the guard of
// tables/attempt_lock.hpp, with the activity row "client.session_resumed". ApiError 400
// without a live session, 429 while locked, 400 "code incorrect" for a wrong code.
GuestSessionKeys resume_guest_session(db::Pool& pool, const Clock& clock, const RestaurantTable& table,
                                      std::string_view code);

}  // namespace zel::tables

#pragma once
// Who is calling: a staff member by session token, or a table guest by guest token.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "auth/account_cache.hpp"
#include "auth/claims.hpp"
#include "common/clock.hpp"
#include "db/pool.hpp"
#include "http/message.hpp"

namespace zel::auth {

// The token's claims when it verifies and its account still exists, is active and still
// holds the token's role, as `accounts` knows it. DbError when its read fails.
std::optional<Claims> authenticate_token(AccountCache& accounts, std::string_view secret, const Clock& clock,
                                         std::string_view token);

// The claims of the first "Authorization" header's token when it verifies, without reading the
// account: a caller's first step, with holds_session as its second on a connection of its own.
std::optional<Claims> bearer_claims(std::string_view secret, const Clock& clock, const http::Headers& headers);

// The account of the claims still exists, is active and holds their role. Throws db::DbError.
bool holds_session(db::Database& db, const Claims& claims);

// authenticate_token of the first "Authorization" header, which must be visible ASCII and
// begin with exactly "Bearer ".
std::optional<Claims> authenticate(AccountCache& accounts, std::string_view secret, const Clock& clock,
                                   const http::Headers& headers);

struct GuestSession {
  std::string session_id;
  std::string table_id;
};

// The active table session that holds the guest token; DbError when the lookup fails.
std::optional<GuestSession> find_guest_session(db::Pool& pool, std::string_view guest_token);

using StaffOrGuest = std::variant<Claims, GuestSession>;

// A staff token first; without one, the first "x-guest-token" header (visible ASCII, used
// as sent). DbError when a lookup fails.
std::optional<StaffOrGuest> authenticate_staff_or_guest(db::Pool& pool, AccountCache& accounts, std::string_view secret,
                                                        const Clock& clock, const http::Headers& headers);

}  // namespace zel::auth

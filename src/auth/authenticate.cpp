/*
 * Works out who sent a request from its headers. The staff path cuts the token out of the
 * authorization header, has decode_token check signature and expiry, then compares the claimed
 * role with the account's current one. The guest path looks its token up among the active table
 * sessions. A caller who cannot be identified gives nullopt, while a failing database read leaves
 * as an exception, so the two are never confused.
 */
#include "auth/authenticate.hpp"

#include "auth/tokens.hpp"
#include "auth/user_store.hpp"
#include "common/text.hpp"
#include "db/statement.hpp"

namespace zel::auth {
namespace {

constexpr std::string_view kBearer = "Bearer ";
constexpr const char* kGuestSession =
    "SELECT id, table_id FROM table_sessions WHERE guest_token = ? AND status = 'active'";

// The first header of that name, when its value is visible ASCII.
std::optional<std::string_view> readable_header(const http::Headers& headers, std::string_view name) {
  const auto value = headers.get(name);
  if (!value || !is_visible_ascii(*value)) return std::nullopt;
  return value;
}

std::optional<std::string_view> bearer_token(const http::Headers& headers) {
  const auto value = readable_header(headers, "authorization");
  // The match is exact: "bearer abc" is refused here, and "Bearer  abc" with two spaces yields "
  // abc", whose space lies outside the base64url alphabet and fails decoding.
  if (!value || !value->starts_with(kBearer)) return std::nullopt;
  return value->substr(kBearer.size());
}

}  // namespace

std::optional<Claims> authenticate_token(AccountCache& accounts, std::string_view secret, const Clock& clock,
                                         std::string_view token) {
  auto claims = decode_token(secret, token, clock.now());
  if (!claims) return std::nullopt;
  // Decoding comes first, so that only ids from tokens signed with the secret reach the cache and
  // take up its entries.
  const auto role = accounts.active_role(claims->sub);
  // A token issued to a "gerant" who has since become "serveur" ends here, although its signature
  // and expiry still hold.
  if (!role || *role != claims->role) return std::nullopt;
  return claims;
}

bool holds_session(db::Database& db, const Claims& claims) {
  // Reads through the caller's own connection instead of the cache, so the answer belongs to the
  // same view of the database as the caller's other statements there.
  const auto role = active_role(db, claims.sub);
  return role && *role == claims.role;
}

std::optional<Claims> bearer_claims(std::string_view secret, const Clock& clock, const http::Headers& headers) {
  const auto token = bearer_token(headers);
  if (!token) return std::nullopt;
  return decode_token(secret, *token, clock.now());
}

std::optional<Claims> authenticate(AccountCache& accounts, std::string_view secret, const Clock& clock,
                                   const http::Headers& headers) {
  const auto token = bearer_token(headers);
  if (!token) return std::nullopt;
  return authenticate_token(accounts, secret, clock, *token);
}

std::optional<GuestSession> find_guest_session(db::Pool& pool, std::string_view guest_token) {
  auto connection = pool.acquire();
  return db::query_optional(
      connection.db(), kGuestSession,
      [](const db::Row& r) {
        return GuestSession{r.get<std::string>("id"), r.get<std::string>("table_id")};
      },
      guest_token);
}

std::optional<StaffOrGuest> authenticate_staff_or_guest(db::Pool& pool, AccountCache& accounts, std::string_view secret,
                                                        const Clock& clock, const http::Headers& headers) {
  // Any nullopt, an expired token included, moves on to the guest header; a DbError does not, and
  // leaves at once.
  if (auto claims = authenticate(accounts, secret, clock, headers)) return StaffOrGuest(std::move(*claims));
  const auto guest_token = readable_header(headers, "x-guest-token");
  if (!guest_token) return std::nullopt;
  if (auto guest = find_guest_session(pool, *guest_token)) return StaffOrGuest(std::move(*guest));
  return std::nullopt;
}

}  // namespace zel::auth

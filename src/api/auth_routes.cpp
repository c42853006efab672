#include "api/auth_routes.hpp"

#include <chrono>

#include "activity/activity.hpp"
#include "api/mod.hpp"
#include "auth/credentials.hpp"
#include "auth/tokens.hpp"
#include "auth/user.hpp"
#include "common/clock.hpp"
#include "common/parse_time.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::api {
namespace {

constexpr const char* kActiveByUsername = "SELECT * FROM users WHERE username = ? AND active = 1";
constexpr const char* kActiveById = "SELECT * FROM users WHERE id = ? AND active = 1";
constexpr const char* kCountMiss = "UPDATE users SET failed_pin_attempts = ?, locked_until = ? WHERE id = ?";
constexpr const char* kClearMisses = "UPDATE users SET failed_pin_attempts = 0, locked_until = NULL WHERE id = ?";
constexpr const char* kPinUsers =
    "SELECT id, name, role FROM users WHERE active = 1 AND pin_hash IS NOT NULL ORDER BY role, name";

constexpr std::int64_t kMissesBeforeLock = 5;
constexpr auto kLockDuration = std::chrono::minutes(5);

struct LoginDto {
  std::string username;
  std::string password;

  static LoginDto read(http::FieldReader& r) {
    return {r.required<std::string>("username"), r.required<std::string>("password")};
  }
};

struct PinLoginDto {
  std::string user_id;
  std::string pin;

  static PinLoginDto read(http::FieldReader& r) {
    return {r.required<std::string>("user_id"), r.required<std::string>("pin")};
  }
};

// The session of a user who proved who they are: a token, an activity row, the reply.
http::Response signed_in(const AppState& state, const auth::User& user, const char* action) {
  std::string token;
  try {
    token = auth::issue_token(*state.jwt_secret, user);
  } catch (const auth::TokenError& e) {
    throw ApiError::bad_request(e.what());
  }
  activity::log_activity(*state.pool, {.user_id = user.id, .action = action, .module = "auth"});
  return json_reply(auth::login_response(token, user));
}

http::Response login(const AppState& state, http::Request&, LoginDto dto) {
  std::optional<auth::User> user;
  {
    auto connection = state.pool->acquire();
    user = db::query_optional(connection.db(), kActiveByUsername, auth::User::from_row, dto.username);
  }
  // An unknown account is checked against no hash, which takes as long as a wrong password.
  const std::string stored = user && user->password_hash ? *user->password_hash : std::string();
  if (!auth::verify_password(dto.password, stored)) throw ApiError(401, "identifiants invalides");
  return signed_in(state, *user, "auth.login");
}

bool locked_now(const auth::User& user, std::chrono::system_clock::time_point now) {
  if (!user.locked_until) return false;
  const auto until = parse_rfc3339(*user.locked_until);
  return until && *until > std::chrono::time_point_cast<std::chrono::microseconds>(now);
}

// The account whose PIN this is. The lock test, the miss counter and the lock are read and
// written in one writing transaction, so parallel guesses queue and each one sees the count
// left by the one before.
auth::User check_pin(const AppState& state, const PinLoginDto& dto) {
  auto tx = db::Transaction::write(*state.pool);
  const auto user = db::query_optional(tx.db(), kActiveById, auth::User::from_row, dto.user_id);
  if (!user) throw ApiError(401, "utilisateur introuvable");
  const auto now = std::chrono::system_clock::now();
  if (locked_now(*user, now)) throw ApiError(429, "trop de tentatives, reessayez dans quelques minutes");
  if (!user->pin_hash || !user->pin_salt) throw ApiError(401, "PIN non configure");

  if (!auth::pin_matches(dto.pin, *user->pin_salt, *user->pin_hash)) {
    const auto misses = user->failed_pin_attempts + 1;
    std::optional<std::string> lock;
    if (misses >= kMissesBeforeLock) lock = to_rfc3339(now + kLockDuration);
    db::exec(tx.db(), kCountMiss, misses, lock, user->id);
    tx.commit();
    throw ApiError(401, "PIN incorrect");
  }
  db::exec(tx.db(), kClearMisses, user->id);
  tx.commit();
  return *user;
}

http::Response pin_login(const AppState& state, http::Request&, PinLoginDto dto) {
  return signed_in(state, check_pin(state, dto), "auth.pin_login");
}

http::Response pin_users(const AppState& state, http::Request&) {
  auto connection = state.pool->acquire();
  const auto users = db::query_all(connection.db(), kPinUsers, auth::UserSummary::from_row);
  auto out = nlohmann::ordered_json::array();
  for (const auto& user : users) out.push_back(user.to_json());
  return json_reply(out);
}

}  // namespace

void register_auth_routes(Routes& routes) {
  routes.post("/api/auth/login", with_body<LoginDto>(login), Exec::Hashing);
  routes.post("/api/auth/pin-login", with_body<PinLoginDto>(pin_login));
  routes.get("/api/auth/staff", pin_users);
}

}  // namespace zel::api

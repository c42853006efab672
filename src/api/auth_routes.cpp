#include "api/auth_routes.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "activity/activity.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "auth/credentials.hpp"
#include "auth/tokens.hpp"
#include "auth/user.hpp"
#include "auth/user_store.hpp"
#include "common/clock.hpp"
#include "common/rate_limit.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

constexpr std::int64_t kMissesBeforeLock = 5;
constexpr auto kLockDuration = std::chrono::minutes(5);

struct LoginDto {
  std::string username;
  std::string password;

  static constexpr auto record =
      http::record("LoginDto", http::member("username", &LoginDto::username).at_most(kMaxShortText).naming_stored(),
                   http::member("password", &LoginDto::password).at_most(kMaxShortText));
};

struct PinLoginDto {
  std::string user_id;
  std::string pin;

  static constexpr auto record =
      http::record("PinLoginDto", http::member("user_id", &PinLoginDto::user_id).at_most(kMaxIdText),
                   http::member("pin", &PinLoginDto::pin).at_most(kMaxShortText));
};

// The session of a user who proved who they are: a token, an activity row, the reply.
http::Response signed_in(const AppState& state, const auth::User& user) {
  const auto token = auth::issue_token(*state.jwt_secret, user, state.clock->now());
  activity::log_activity(*state.pool, *state.clock, {.user_id = user.id, .action = "auth.login", .module = "auth"});
  return json_reply(auth::login_response(token, user));
}

http::Response verify_login(const AppState& state, const http::Request& request, const LoginDto& dto) {
  std::optional<auth::User> user;
  {
    auto connection = state.pool->acquire();
    user = auth::find_active_user_by_username(connection.db(), dto.username);
  }
  // An unknown account is checked against no hash, which takes as long as a wrong password.
  const std::string stored = user && user->password_hash ? *user->password_hash : std::string();
  if (!auth::verify_password(dto.password, stored)) {
    state.sign_ins->failed(dto.username, request.remote_ip, state.clock->now());
    throw ApiError(401, "identifiants invalides");
  }
  state.sign_ins->succeeded(dto.username, request.remote_ip);
  return signed_in(state, *user);
}

// A refused pair or address is answered here, before it takes a place in the hashing queue.
http::Response login(const AppState& state, http::Request& request, LoginDto dto) {
  if (state.sign_ins->refused(dto.username, request.remote_ip, state.clock->now())) throw ApiError(429, kTooManyTries);
  return defer_to(Exec::Hashing, state, request,
                  [dto = std::move(dto)](const AppState& shared, http::Request& deferred) {
                    return verify_login(shared, deferred, dto);
                  });
}

bool locked_now(const auth::User& user, Instant now) {
  if (!user.locked_until) return false;
  const auto until = parse_rfc3339(*user.locked_until);
  return until && *until > now;
}

// The lock test, the miss counter and the lock are read and written in one writing
// transaction, so parallel guesses queue and each one sees the count left by the one before.
// A success clears the misses and writes its activity row on that transaction.
http::Response pin_login(const AppState& state, http::Request&, PinLoginDto dto) {
  // A miss is stored before it is answered, so its reply comes after the write.
  auto reply = db::write(*state.pool, [&](db::Write& write) -> std::optional<http::Response> {
    const auto user = auth::find_active_user(write.db(), dto.user_id);
    if (!user) throw ApiError(401, "utilisateur introuvable");
    const auto now = state.clock->now();
    if (locked_now(*user, now)) throw ApiError(429, kTooManyTries);
    if (!user->pin_hash || !user->pin_salt) throw ApiError(401, "PIN non configure");

    if (!auth::pin_matches(dto.pin, *user->pin_salt, *user->pin_hash)) {
      const auto misses = user->failed_pin_attempts + 1;
      std::optional<std::string> lock;
      if (misses >= kMissesBeforeLock) lock = to_rfc3339(now + kLockDuration);
      auth::record_pin_miss(write.db(), user->id, misses, lock);
      return std::nullopt;
    }
    const auto token = auth::issue_token(*state.jwt_secret, *user, now);
    auth::clear_pin_misses(write.db(), user->id);
    activity::log_activity(write, *state.clock, {.user_id = user->id, .action = "auth.pin_login", .module = "auth"});
    return json_reply(auth::login_response(token, *user));
  });
  if (!reply) throw ApiError(401, "PIN incorrect");
  return std::move(*reply);
}

http::Response pin_users(const AppState& state, http::Request&) {
  auto connection = state.pool->acquire();
  auto out = nlohmann::ordered_json::array();
  for (const auto& user : auth::list_pin_users(connection.db())) out.push_back(db::to_value(user));
  return json_reply(out);
}

}  // namespace

void register_auth_routes(Routes& routes) {
  routes.post("/api/auth/login", with_body<LoginDto>(login), Exec::Inline);
  routes.post("/api/auth/pin-login", with_body<PinLoginDto>(pin_login));
  routes.get("/api/auth/staff", pin_users);
}

}  // namespace zel::api

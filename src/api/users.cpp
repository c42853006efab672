#include "api/users.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/mod.hpp"
#include "auth/credentials.hpp"
#include "auth/role.hpp"
#include "auth/user.hpp"
#include "common/clock.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::api {
namespace {

constexpr const char* kAllUsers = "SELECT * FROM users ORDER BY role, name";
constexpr const char* kUserById = "SELECT * FROM users WHERE id = ?";
constexpr const char* kInsertUser =
    "INSERT INTO users (id, name, role, username, password_hash, pin_hash, pin_salt, active, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)";
constexpr const char* kSetActive = "UPDATE users SET active = ? WHERE id = ?";
constexpr const char* kSetName = "UPDATE users SET name = ? WHERE id = ?";
constexpr const char* kSetPassword = "UPDATE users SET password_hash = ? WHERE id = ?";
constexpr const char* kSetPin =
    "UPDATE users SET pin_hash = ?, pin_salt = ?, failed_pin_attempts = 0, locked_until = NULL WHERE id = ?";
constexpr const char* kOverrides = "SELECT permission_key, allowed FROM permissions_overrides WHERE user_id = ?";
constexpr const char* kUpsertOverride =
    "INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES (?, ?, ?, ?)\n"
    "ON CONFLICT(user_id, permission_key) DO UPDATE SET allowed = excluded.allowed";
constexpr const char* kUsername = "SELECT username FROM users WHERE id = ?";

constexpr std::size_t kMinPinLength = 8;

struct CreateUserDto {
  std::string name;
  std::string role;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> pin;

  static CreateUserDto read(http::FieldReader& r) {
    return {r.required<std::string>("name"), r.required<std::string>("role"), r.optional<std::string>("username"),
            r.optional<std::string>("password"), r.optional<std::string>("pin")};
  }
};

struct UpdateUserDto {
  std::optional<bool> active;
  std::optional<std::string> name;
  std::optional<std::string> new_password;
  std::optional<std::string> new_pin;

  static UpdateUserDto read(http::FieldReader& r) {
    return {r.optional<bool>("active"), r.optional<std::string>("name"), r.optional<std::string>("new_password"),
            r.optional<std::string>("new_pin")};
  }
};

struct SetPermissionDto {
  std::string permission_key;
  bool allowed = false;

  static SetPermissionDto read(http::FieldReader& r) {
    return {r.required<std::string>("permission_key"), r.required<bool>("allowed")};
  }
};

// A PIN ready to store, with its new salt.
struct StoredPin {
  std::string hash;
  std::string salt;
};

StoredPin prepare_pin(const std::string& pin) {
  const bool digits_only = std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (pin.size() < kMinPinLength || !digits_only) {
    throw ApiError::bad_request(fmt::format("le code PIN doit contenir au moins {} chiffres", kMinPinLength));
  }
  auto salt = auth::new_pin_salt();
  return {auth::hash_pin(pin, salt), std::move(salt)};
}

std::string prepare_password(const std::string& password) {
  try {
    return auth::hash_password(password);
  } catch (const auth::PasswordHashError& e) {
    throw ApiError::bad_request(e.what());
  }
}

template <class Fn>
std::optional<std::string> map_optional(const std::optional<std::string>& value, Fn fn) {
  if (!value) return std::nullopt;
  return fn(*value);
}

http::Response list_users(const AppState& state, http::Request& request) {
  require_admin(state, request);
  auto connection = state.pool->acquire();
  auto out = nlohmann::ordered_json::array();
  for (const auto& user : db::query_all(connection.db(), kAllUsers, auth::User::from_row)) {
    out.push_back(user.to_json());
  }
  return json_reply(out);
}

http::Response create_user(const AppState& state, http::Request& request, CreateUserDto dto) {
  require_admin(state, request);
  if (!auth::parse_role(dto.role)) throw ApiError::bad_request(auth::unknown_role_message(dto.role));
  const auto id = new_id();
  const auto created_at = now_rfc3339();
  std::optional<StoredPin> pin;
  if (dto.pin) pin = prepare_pin(*dto.pin);  // the cheap refusal before any bcrypt work
  const auto password_hash = map_optional(dto.password, prepare_password);
  const auto pin_hash = pin ? std::make_optional(pin->hash) : std::nullopt;
  const auto pin_salt = pin ? std::make_optional(pin->salt) : std::nullopt;

  db::with_write_connection(*state.pool, [&](SQLite::Database& db) {
    return db::exec(db, kInsertUser, id, dto.name, dto.role, dto.username, password_hash, pin_hash, pin_salt,
                    created_at);
  });
  auto connection = state.pool->acquire();
  return json_reply(db::query_one(connection.db(), kUserById, auth::User::from_row, id).to_json());
}

// Every field is checked and hashed first; then all of them are written together, so a
// refusal never leaves half of the change behind.
http::Response update_user(const AppState& state, http::Request& request, UpdateUserDto dto) {
  require_admin(state, request);
  const std::string id(request.param("id"));
  std::optional<StoredPin> pin;
  if (dto.new_pin) pin = prepare_pin(*dto.new_pin);
  const auto password_hash = map_optional(dto.new_password, prepare_password);

  auto tx = db::Transaction::write(*state.pool);
  if (dto.active) db::exec(tx.db(), kSetActive, *dto.active ? 1 : 0, id);
  if (dto.name) db::exec(tx.db(), kSetName, *dto.name, id);
  if (password_hash) db::exec(tx.db(), kSetPassword, *password_hash, id);
  if (pin) db::exec(tx.db(), kSetPin, pin->hash, pin->salt, id);
  const auto user = db::query_optional(tx.db(), kUserById, auth::User::from_row, id);
  tx.commit();
  if (!user) throw ApiError::not_found("utilisateur");
  return json_reply(user->to_json());
}

http::Response get_user_permissions(const AppState& state, http::Request& request) {
  require_admin(state, request);
  auto connection = state.pool->acquire();
  const auto rows = db::query_all(
      connection.db(), kOverrides,
      [](const db::Row& r) {
        nlohmann::ordered_json row;
        row["permission_key"] = r.get<std::string>("permission_key");
        row["allowed"] = r.get<std::int64_t>("allowed");
        return row;
      },
      std::string(request.param("id")));
  return json_reply(nlohmann::ordered_json(rows));
}

http::Response set_user_permission(const AppState& state, http::Request& request, SetPermissionDto dto) {
  const auto claims = require_admin(state, request);
  const std::string id(request.param("id"));
  db::with_write_connection(*state.pool, [&](SQLite::Database& db) {
    return db::exec(db, kUpsertOverride, new_id(), id, dto.permission_key, dto.allowed ? 1 : 0);
  });
  std::optional<std::string> username;
  {
    auto connection = state.pool->acquire();
    username = db::query_optional(
                   connection.db(), kUsername,
                   [](const db::Row& r) { return r.get<std::optional<std::string>>("username"); }, id)
                   .value_or(std::nullopt);
  }
  activity::log_activity(
      *state.pool, {.user_id = claims.sub,
                    .action = "user.permission_changed",
                    .module = "utilisateurs",
                    .detail = fmt::format("{} : {} = {}", username.value_or(id), dto.permission_key, dto.allowed)});
  return ok_reply();
}

}  // namespace

void register_user_routes(Routes& routes) {
  routes.get("/api/users", list_users);
  routes.post("/api/users", with_body<CreateUserDto>(create_user), Exec::Hashing);
  routes.patch("/api/users/:id", with_body<UpdateUserDto>(update_user), Exec::Hashing);
  routes.get("/api/users/:id/permissions", get_user_permissions);
  routes.post("/api/users/:id/permissions", with_body<SetPermissionDto>(set_user_permission));
}

}  // namespace zel::api

/*
 * Lets admins manage accounts and the permissions set for a single user. Creation and update share
 * one path: check what was given, hash it, then store everything in one write that also reads the
 * user back for the reply. Hashing stays outside the write because bcrypt is slow by design and
 * would hold up other writers. Routes with a body are guarded at registration by `with_body`; the
 * two reading handlers call `require_admin` themselves.
 */
#include "api/users.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "auth/credentials.hpp"
#include "auth/role.hpp"
#include "auth/user.hpp"
#include "auth/user_store.hpp"
#include "common/clock.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

constexpr const char* kOverrides = "SELECT permission_key, allowed FROM permissions_overrides WHERE user_id = ?";
// The conflict clause needs a unique index on the pair of user and key. When the pair exists, only
// `allowed` changes and the new id is discarded: allowing a key and then refusing it leaves one
// row with 0.
constexpr const char* kUpsertOverride =
    "INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES (?, ?, ?, ?)\n"
    "ON CONFLICT(user_id, permission_key) DO UPDATE SET allowed = excluded.allowed";

constexpr std::size_t kMinPinLength = 8;

// Login name, password and PIN are independent options; this route does not require any of them.
struct CreateUserDto {
  std::string name;
  std::string role;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> pin;

  static constexpr auto record =
      http::record("CreateUserDto", http::member("name", &CreateUserDto::name).at_most(kMaxShortText),
                   http::member("role", &CreateUserDto::role).at_most(kMaxShortText),
                   http::member("username", &CreateUserDto::username).at_most(kMaxShortText),
                   http::member("password", &CreateUserDto::password).at_most(kMaxShortText),
                   http::member("pin", &CreateUserDto::pin).at_most(kMaxShortText));
};

// A null member leaves the stored value as it is.
struct UpdateUserDto {
  std::optional<bool> active;
  std::optional<std::string> name;
  std::optional<std::string> new_password;
  std::optional<std::string> new_pin;

  static constexpr auto record =
      http::record("UpdateUserDto", http::member("active", &UpdateUserDto::active),
                   http::member("name", &UpdateUserDto::name).at_most(kMaxShortText).updating_stored(),
                   http::member("new_password", &UpdateUserDto::new_password).at_most(kMaxShortText),
                   http::member("new_pin", &UpdateUserDto::new_pin).at_most(kMaxShortText))
          .updating("users");
};

struct SetPermissionDto {
  std::string permission_key;
  bool allowed = false;

  static constexpr auto record = http::record(
      "SetPermissionDto", http::member("permission_key", &SetPermissionDto::permission_key).at_most(kMaxKeyText),
      http::member("allowed", &SetPermissionDto::allowed));
};

// A PIN ready to store, with its new salt.
struct StoredPin {
  std::string hash;
  std::string salt;
};

// Refuses "1234567" as too short and "1234567a" for its letter, and accepts "12345678". `all_of`
// is true for an empty text, so it is the length test that refuses that one. Comparing with '0'
// and '9' admits ASCII digits alone, whatever the locale.
StoredPin prepare_pin(const std::string& pin) {
  const bool digits_only = std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (pin.size() < kMinPinLength || !digits_only) {
    throw ApiError::bad_request(fmt::format("le code PIN doit contenir au moins {} chiffres", kMinPinLength));
  }
  auto salt = auth::new_pin_salt();
  // Braced initializers are evaluated from left to right, so the hash reads `salt` before it is
  // moved. Swapping the two members would hash with a moved-from salt.
  return {auth::hash_pin(pin, salt), std::move(salt)};
}

std::optional<std::string> hash_if_given(const std::optional<std::string>& password) {
  if (!password) return std::nullopt;
  return auth::hash_password(*password);
}

http::Response list_users(const AppState& state, http::Request& request) {
  require_admin(state, request);
  auto connection = state.pool->acquire();
  auto out = nlohmann::ordered_json::array();
  for (const auto& user : auth::list_users(connection.db())) out.push_back(db::to_value(user));
  return json_reply(out);
}

http::Response create_user(const AppState& state, http::Request&, CreateUserDto dto, const auth::Claims&) {
  // Role, password and PIN are tested in this order, and the first refusal is the one reported.
  if (!auth::parse_role(dto.role)) throw ApiError::bad_request(auth::unknown_role_message(dto.role));
  if (dto.password) auth::check_password(*dto.password);
  std::optional<StoredPin> pin;
  if (dto.pin) pin = prepare_pin(*dto.pin);  // the cheap refusals before any bcrypt work
  // The id is made here, before the write, so that the insert and the read-back can both use it.
  const auth::NewUser user{.id = new_id(),
                           .name = dto.name,
                           .role = dto.role,
                           .username = dto.username,
                           .password_hash = hash_if_given(dto.password),
                           .pin_hash = pin ? std::make_optional(pin->hash) : std::nullopt,
                           .pin_salt = pin ? std::make_optional(pin->salt) : std::nullopt,
                           .created_at = now_rfc3339(*state.clock)};

  // Reading back inside the same write makes the reply show the row as stored, before another
  // request can change it.
  const auto created = db::write(*state.pool, [&](db::Database& db) {
    auth::insert_user(db, user);
    return auth::find_user(db, user.id);
  });
  if (!created) throw db::DbError::no_rows();
  return json_reply(db::to_value(*created));
}

// Every field is checked and hashed first; then all of them are written together, so a
// refusal never leaves half of the change behind.
http::Response update_user(const AppState& state, http::Request& request, UpdateUserDto dto, const auth::Claims&) {
  const std::string id(request.param("id"));
  if (dto.new_password) auth::check_password(*dto.new_password);
  std::optional<StoredPin> pin;
  if (dto.new_pin) pin = prepare_pin(*dto.new_pin);
  const auto password_hash = hash_if_given(dto.new_password);

  const auto user = db::write(*state.pool, [&](db::Database& db) {
    // These conditions test whether a member was given, not its value: `active` set to false
    // enters the branch and deactivates the user.
    if (dto.active) auth::set_active(db, id, *dto.active);
    if (dto.name) auth::set_name(db, id, *dto.name);
    if (password_hash) auth::set_password_hash(db, id, *password_hash);
    if (pin) auth::set_pin(db, id, pin->hash, pin->salt);
    return auth::find_user(db, id);
  });
  // An unknown id is noticed only here, when the read-back finds nobody. A body with no member set
  // changes nothing and answers the user as stored.
  if (!user) throw ApiError::not_found("utilisateur");
  return json_reply(db::to_value(*user));
}

http::Response get_user_permissions(const AppState& state, http::Request& request) {
  require_admin(state, request);
  auto connection = state.pool->acquire();
  // Only keys with a row of their own are listed, so a user without any gets an empty array.
  const auto rows = db::query_all(
      connection.db(), kOverrides,
      [](const db::Row& r) {
        nlohmann::ordered_json row;
        row["permission_key"] = r.get<std::string>("permission_key");
        // Sent as the stored number, 0 or 1, although the request that sets it takes a boolean.
        row["allowed"] = r.get<std::int64_t>("allowed");
        return row;
      },
      std::string(request.param("id")));
  return json_reply(nlohmann::ordered_json(rows));
}

http::Response set_user_permission(const AppState& state, http::Request& request, SetPermissionDto dto,
                                   const auth::Claims& claims) {
  const std::string id(request.param("id"));
  // The override and its log entry share one write, so neither is kept without the other.
  db::write(*state.pool, [&](db::Write& write) {
    db::exec(write.db(), kUpsertOverride, new_id(), id, dto.permission_key, dto.allowed ? 1 : 0);
    const auto username = auth::username_of(write.db(), id);
    // `user_id` is the admin who acts; the user concerned appears only in the detail, by login
    // name or, lacking one, by id. Refusing key "k" to "u1" logs "u1 : k = false".
    activity::log_activity(
        write, *state.clock,
        {.user_id = claims.sub,
         .action = "user.permission_changed",
         .module = "utilisateurs",
         .detail = fmt::format("{} : {} = {}", username.value_or(id), dto.permission_key, dto.allowed)});
  });
  return ok_reply();
}

}  // namespace

void register_user_routes(Routes& routes) {
  routes.get("/api/users", list_users);
  // The two routes that may run bcrypt are marked `Exec::Hashing`; keep that mark on any route
  // that hashes.
  routes.post("/api/users", with_body<CreateUserDto>(require_admin, create_user), Exec::Hashing);
  routes.patch("/api/users/:id", with_body<UpdateUserDto>(require_admin, update_user), Exec::Hashing);
  routes.get("/api/users/:id/permissions", get_user_permissions);
  routes.post("/api/users/:id/permissions", with_body<SetPermissionDto>(require_admin, set_user_permission));
}

}  // namespace zel::api

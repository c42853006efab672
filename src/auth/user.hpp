#pragma once
// The staff account as read from a users row, and the forms in which accounts leave the server.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::auth {

struct User {
  std::string id;
  std::string name;
  std::string role;
  std::optional<std::string> username;
  std::optional<std::string> password_hash;
  std::optional<std::string> pin_hash;
  std::optional<std::string> pin_salt;
  std::int64_t active = 1;
  std::int64_t failed_pin_attempts = 0;
  std::optional<std::string> locked_until;
  std::string created_at;

  // The public form (db::to_value): never the password hash, the PIN hash or the PIN salt.
  static constexpr auto fields = db::fields(
      db::field("id", &User::id), db::field("name", &User::name), db::field("role", &User::role),
      db::field("username", &User::username), db::field("password_hash", &User::password_hash).not_in_reply(),
      db::field("pin_hash", &User::pin_hash).not_in_reply(), db::field("pin_salt", &User::pin_salt).not_in_reply(),
      db::field("active", &User::active), db::field("failed_pin_attempts", &User::failed_pin_attempts),
      db::field("locked_until", &User::locked_until), db::field("created_at", &User::created_at));

  static User from_row(const db::Row& row) { return db::from_row<User>(row); }
};

// An entry of the PIN users' list.
struct UserSummary {
  std::string id;
  std::string name;
  std::string role;

  static constexpr auto fields = db::fields(db::field("id", &UserSummary::id), db::field("name", &UserSummary::name),
                                            db::field("role", &UserSummary::role));

  static UserSummary from_row(const db::Row& row) { return db::from_row<UserSummary>(row); }
};

// {"token": ..., "user": ...}, the answer of every successful sign-in.
nlohmann::ordered_json login_response(const std::string& token, const User& user);

}  // namespace zel::auth

#pragma once
// The staff account as read from a users row, and the forms in which accounts leave the server.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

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

  static User from_row(const db::Row& row);
  // The public form: never the password hash, the PIN hash or the PIN salt.
  nlohmann::ordered_json to_json() const;
};

// An entry of the PIN users' list.
struct UserSummary {
  std::string id;
  std::string name;
  std::string role;

  static UserSummary from_row(const db::Row& row);
  nlohmann::ordered_json to_json() const;
};

// {"token": ..., "user": ...}, the answer of every successful sign-in.
nlohmann::ordered_json login_response(const std::string& token, const User& user);

}  // namespace zel::auth

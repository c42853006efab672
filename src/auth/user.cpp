#include "auth/user.hpp"

#include "common/or_null.hpp"

namespace zel::auth {

User User::from_row(const db::Row& row) {
  return User{
      .id = row.get<std::string>("id"),
      .name = row.get<std::string>("name"),
      .role = row.get<std::string>("role"),
      .username = row.get<std::optional<std::string>>("username"),
      .password_hash = row.get<std::optional<std::string>>("password_hash"),
      .pin_hash = row.get<std::optional<std::string>>("pin_hash"),
      .pin_salt = row.get<std::optional<std::string>>("pin_salt"),
      .active = row.get<std::int64_t>("active"),
      .failed_pin_attempts = row.get<std::int64_t>("failed_pin_attempts"),
      .locked_until = row.get<std::optional<std::string>>("locked_until"),
      .created_at = row.get<std::string>("created_at"),
  };
}

nlohmann::ordered_json User::to_json() const {
  nlohmann::ordered_json out;
  out["id"] = id;
  out["name"] = name;
  out["role"] = role;
  out["username"] = or_null<nlohmann::ordered_json>(username);
  out["active"] = active;
  out["failed_pin_attempts"] = failed_pin_attempts;
  out["locked_until"] = or_null<nlohmann::ordered_json>(locked_until);
  out["created_at"] = created_at;
  return out;
}

UserSummary UserSummary::from_row(const db::Row& row) {
  return UserSummary{
      .id = row.get<std::string>("id"),
      .name = row.get<std::string>("name"),
      .role = row.get<std::string>("role"),
  };
}

nlohmann::ordered_json UserSummary::to_json() const {
  nlohmann::ordered_json out;
  out["id"] = id;
  out["name"] = name;
  out["role"] = role;
  return out;
}

nlohmann::ordered_json login_response(const std::string& token, const User& user) {
  nlohmann::ordered_json out;
  out["token"] = token;
  out["user"] = user.to_json();
  return out;
}

}  // namespace zel::auth

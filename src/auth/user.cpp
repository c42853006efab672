/*
 * Builds the sign-in reply with its keys in insertion order, token before user.
 */
#include "auth/user.hpp"

namespace zel::auth {

nlohmann::ordered_json login_response(const std::string& token, const User& user) {
  nlohmann::ordered_json out;
  out["token"] = token;
  out["user"] = db::to_value(user);
  return out;
}

}  // namespace zel::auth

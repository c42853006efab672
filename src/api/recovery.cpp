/*
 * Answers the requests that restore access to the admin account, with a local code or through
 * support. The local way takes one request: a code goes in, a new code and a temporary password
 * come out. The support way takes three: an email is requested, a code is verified, and the new
 * password is set only if that same code counts as recently verified. The support steps identify
 * the installation by its machine id and use the endpoint configured under the data directory.
 * Except for the status and the email request, successful steps carry an activity entry of the
 * "auth" module.
 */
#include "api/recovery.hpp"

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "auth/credentials.hpp"
#include "common/text.hpp"
#include "hosted/endpoint.hpp"
#include "platform/installation_id.hpp"
#include "recovery/admin_password.hpp"
#include "recovery/local_recovery.hpp"
#include "recovery/support_recovery.hpp"

namespace zel::api {
namespace {

struct LocalRecoveryDto {
  std::string code;

  static constexpr auto record =
      http::record("LocalRecoveryDto", http::member("code", &LocalRecoveryDto::code).at_most(kMaxShortText));
};

struct SupportVerifyDto {
  std::string code;

  static constexpr auto record =
      http::record("SupportVerifyDto", http::member("code", &SupportVerifyDto::code).at_most(kMaxShortText));
};

struct SupportApplyDto {
  // Sent again with the password, because support_apply looks up whether this very code was
  // verified.
  std::string code;
  std::string new_password;

  static constexpr auto record =
      http::record("SupportApplyDto", http::member("code", &SupportApplyDto::code).at_most(kMaxShortText),
                   http::member("new_password", &SupportApplyDto::new_password).at_most(kMaxShortText));
};

// Runs a step whose every failure the recoveries answer as 400 with its text.
template <class Fn>
auto or_bad_request(Fn fn) {
  try {
    // Also serves a step that returns nothing, such as the password reset. Exceptions outside
    // std::runtime_error pass through unchanged.
    return fn();
  } catch (const std::runtime_error& e) {  // database failures, no installation identifier
    throw as_bad_request(e);
  }
}

// Only regenerate gives a user id, as it alone logs on behalf of a caller whose claims it has
// read.
activity::ActivityEntry recovery_entry(const char* action, std::optional<std::string> detail,
                                       std::optional<std::string> user_id = std::nullopt) {
  return {.user_id = std::move(user_id), .action = action, .module = "auth", .detail = std::move(detail)};
}

// Open to more roles than regenerate: a gerant may see the status but not make a code.
http::Response get_recovery_status(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  return json_reply(recovery::recovery_status(*state.pool).to_json());
}

// Admins only: a manager who could make a code could take the admin accounts with it.
http::Response regenerate(const AppState& state, http::Request& request) {
  const auto claims = require_admin(state, request);
  const auto code = or_bad_request([&] {
    return recovery::regenerate_recovery_code(
        *state.settings, recovery_entry("auth.recovery_code_regenerated", std::nullopt, claims.sub));
  });
  return json_reply(nlohmann::json{{"code", code}});
}

http::Response local(const AppState& state, http::Request&, LocalRecoveryDto dto) {
  const auto done = or_bad_request([&] {
    return recovery::recover_with_local_code(
        *state.settings, dto.code, recovery_entry("auth.recovery_local", "Reinitialisation via code d'urgence local"));
  });
  return json_reply(nlohmann::json{
      {"new_code", done.new_code}, {"ok", true}, {"temp_password", done.temp_password}, {"username", "admin"}});
}

http::Response support_request(const AppState& state, http::Request&) {
  // A missing machine id ends the request with 400 before any email is asked for.
  const auto machine_id = or_bad_request([&] { return platform::get_machine_id(state.data_dir); });
  recovery::request_password_reset_email(hosted::configured_endpoint(state.data_dir), machine_id);
  return ok_reply();
}

http::Response support_verify(const AppState& state, http::Request&, SupportVerifyDto dto) {
  // Starts as Offline so that a failure to get the machine id gives an ordinary reply with "ok"
  // false, not an error.
  auto outcome = recovery::SupportCodeStatus::Offline;
  try {
    const auto machine_id = platform::get_machine_id(state.data_dir);
    outcome = recovery::verify_support_code(hosted::configured_endpoint(state.data_dir), machine_id, dto.code);
  } catch (const std::runtime_error&) {
    // no installation identifier: the hosted service cannot be asked
  }
  // Logged outside the try, so a runtime error from the log is not swallowed and reported as
  // Offline.
  if (outcome == recovery::SupportCodeStatus::Ok) {
    activity::log_activity(*state.pool, *state.clock,
                           recovery_entry("auth.recovery_support_verify", "Code support Zel verifie"));
  }
  nlohmann::ordered_json reply;
  reply["ok"] = outcome == recovery::SupportCodeStatus::Ok;
  reply["status"] = recovery::status_text(outcome);
  return json_reply(reply);
}

http::Response support_apply(const AppState& state, http::Request&, SupportApplyDto dto) {
  // The trimmed text is both checked and stored: " secret " is judged and saved as "secret". A
  // password refused here reaches neither the code check nor the reset.
  const auto password = trim_white_space(dto.new_password);
  auth::check_password(password);
  const auto machine_id = or_bad_request([&] { return platform::get_machine_id(state.data_dir); });
  if (!recovery::support_code_recently_verified(hosted::configured_endpoint(state.data_dir), machine_id, dto.code)) {
    throw ApiError::bad_request("verifiez d'abord le code (etape 1)");
  }
  or_bad_request([&] {
    recovery::reset_admin_password(
        *state.pool, *state.clock, password,
        recovery_entry("auth.recovery_support_apply", "Mot de passe reinitialise via support Zel"));
  });
  return ok_reply();
}

}  // namespace

void register_recovery_routes(Routes& routes) {
  routes.get("/api/auth/recovery/status", get_recovery_status);
  routes.post("/api/auth/recovery/regenerate", regenerate);
  routes.post("/api/auth/recovery/local", with_body<LocalRecoveryDto>(local), Exec::Hashing);
  routes.post("/api/auth/recovery/support/request", support_request, Exec::Blocking);
  routes.post("/api/auth/recovery/support/verify", with_body<SupportVerifyDto>(support_verify), Exec::Blocking);
  routes.post("/api/auth/recovery/support/apply", with_body<SupportApplyDto>(support_apply), Exec::Blocking);
}

}  // namespace zel::api

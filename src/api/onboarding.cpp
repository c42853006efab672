/*
 * Handles the two steps by which an email address is verified: the first request has a code sent
 * to it, the second hands the code back. On both routes endpoint_for_caller runs as the guard, and
 * the hosted::Endpoint it returns is passed on to the handler, which therefore needs no lookup of
 * its own. The handlers keep nothing themselves: both give the engine the same data directory and
 * the same local_verification from the shared state.
 */
#include "api/onboarding.hpp"

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "hosted/endpoint.hpp"
#include "onboarding/verification.hpp"

namespace zel::api {
namespace {

struct SendVerificationDto {
  std::string email;

  static constexpr auto record =
      http::record("SendVerificationDto", http::member("email", &SendVerificationDto::email).at_most(kMaxEmailText));
};

struct VerifyCodeDto {
  std::string email;
  std::string code;

  static constexpr auto record =
      http::record("VerifyCodeDto", http::member("email", &VerifyCodeDto::email).at_most(kMaxEmailText),
                   http::member("code", &VerifyCodeDto::code).at_most(kMaxShortText));
};

// Without a hosted service the code is written only to this machine's console and log, so the
// stand-in answers this machine alone, as the first administrator's creation does.
hosted::Endpoint endpoint_for_caller(const AppState& state, const http::Request& request) {
  auto endpoint = hosted::configured_endpoint(state.data_dir);
  if (!endpoint.configured()) require_loopback(request);
  // Asked whether or not a hosted service is configured, since neither route has a signed-in
  // caller to check.
  require_own_origin(state, request);
  return endpoint;
}

http::Response send_verification(const AppState& state, http::Request&, SendVerificationDto dto,
                                 const hosted::Endpoint& endpoint) {
  onboarding::send_verification_code(state.data_dir, endpoint, *state.local_verification, dto.email);
  return ok_reply();
}

http::Response verify_code(const AppState& state, http::Request&, VerifyCodeDto dto, const hosted::Endpoint& endpoint) {
  onboarding::verify_code(state.data_dir, endpoint, *state.local_verification, dto.email, dto.code);
  return ok_reply();
}

}  // namespace

void register_onboarding_routes(Routes& routes) {
  // Marked Exec::Blocking on both routes, as the handlers may have to wait for the hosted service.
  routes.post("/api/onboarding/send-verification",
              with_body<SendVerificationDto>(endpoint_for_caller, send_verification), Exec::Blocking);
  routes.post("/api/onboarding/verify-code", with_body<VerifyCodeDto>(endpoint_for_caller, verify_code),
              Exec::Blocking);
}

}  // namespace zel::api

#include "api/onboarding.hpp"

#include "api/mod.hpp"
#include "onboarding/verification.hpp"

namespace zel::api {
namespace {

struct SendVerificationDto {
  std::string email;

  static SendVerificationDto read(http::FieldReader& r) { return {r.required<std::string>("email")}; }
};

struct VerifyCodeDto {
  std::string email;
  std::string code;

  static VerifyCodeDto read(http::FieldReader& r) {
    return {r.required<std::string>("email"), r.required<std::string>("code")};
  }
};

http::Response answer(const std::optional<std::string>& refusal) {
  if (refusal) throw ApiError::bad_request(*refusal);
  return ok_reply();
}

http::Response send_verification(const AppState& state, http::Request&, SendVerificationDto dto) {
  return answer(onboarding::send_verification_code(state.data_dir, dto.email));
}

http::Response verify_code(const AppState& state, http::Request&, VerifyCodeDto dto) {
  return answer(onboarding::verify_code(state.data_dir, dto.email, dto.code));
}

}  // namespace

void register_onboarding_routes(Routes& routes) {
  routes.post("/api/onboarding/send-verification", with_body<SendVerificationDto>(send_verification), Exec::Blocking);
  routes.post("/api/onboarding/verify-code", with_body<VerifyCodeDto>(verify_code), Exec::Blocking);
}

}  // namespace zel::api

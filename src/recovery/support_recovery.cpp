/*
 * Speaks to the hosted service for the support recovery: one call asks for the e-mail, one
 * verifies the typed code, one asks whether it was verified recently. Each carries the machine id,
 * and the two code checks send the code's hash, made as for the local code. Failures end as an
 * ApiError for the e-mail, as Offline for the verification and as false for the confirmation.
 */
#include "recovery/support_recovery.hpp"

#include "common/api_error.hpp"
#include "hosted/backend_call.hpp"
#include "recovery/recovery_code.hpp"

namespace zel::recovery {
namespace {

constexpr const char* kProductCode = "ZEL_DAVUD";
constexpr int kVerificationWindowMinutes = 10;
constexpr const char* kNoVerifiedEmail =
    "aucun email verifie pour cet appareil \u2014 utilisez le code d'urgence local ou contactez le support";

}  // namespace

std::string_view status_text(SupportCodeStatus status) {
  switch (status) {
    case SupportCodeStatus::Ok:
      return "ok";
    case SupportCodeStatus::Invalid:
      return "invalid";
    case SupportCodeStatus::Used:
      return "used";
    case SupportCodeStatus::Expired:
      return "expired";
    case SupportCodeStatus::Offline:
      return "offline";
  }
  // Reached only by a value outside the enumerators. With no default label, a compiler can warn
  // when a new status lacks its case.
  return {};
}

void request_password_reset_email(const hosted::Endpoint& endpoint, const std::string& machine_id) {
  nlohmann::json reply;
  try {
    reply = hosted::call_backend_function(endpoint, "request-password-reset-email",
                                          {{"machine_id_hash", machine_id}, {"product_code", kProductCode}});
  } catch (const hosted::HostedError& e) {
    // The transport failure becomes a 400 with its own text, so callers handle a single error
    // type.
    throw ApiError::bad_request(e.what());
  }
  if (hosted::says_ok(reply)) return;
  auto message = hosted::text_member(reply, "error").value_or("");
  // A missing error member and an empty one both end here, so the user is not given a blank
  // message.
  if (message.empty()) message = "envoi du code echoue";
  // This one refusal is a code word, replaced by a sentence that says what to do; other messages
  // pass through as received.
  throw ApiError::bad_request(message == "no_verified_email" ? kNoVerifiedEmail : message);
}

SupportCodeStatus verify_support_code(const hosted::Endpoint& endpoint, const std::string& machine_id,
                                      std::string_view code) {
  const auto result = hosted::call_support_procedure(
      endpoint, "verify_support_reset_code", {{"p_code_hash", hash_recovery_code(code)}, {"p_server_id", machine_id}},
      nlohmann::json::value_t::string);
  // No result means no usable answer, kept apart from Invalid so that a network failure is not
  // blamed on the code.
  if (!result) return SupportCodeStatus::Offline;
  const auto& text = result->get_ref<const std::string&>();
  if (text == "ok") return SupportCodeStatus::Ok;
  if (text == "used") return SupportCodeStatus::Used;
  if (text == "expired") return SupportCodeStatus::Expired;
  // Any answer not recognised above counts as a refusal; only the exact text "ok" accepts the
  // code.
  return SupportCodeStatus::Invalid;
}

bool support_code_recently_verified(const hosted::Endpoint& endpoint, const std::string& machine_id,
                                    std::string_view code) {
  const auto result = hosted::call_support_procedure(endpoint, "confirm_support_reset_recent",
                                                     {{"p_code_hash", hash_recovery_code(code)},
                                                      {"p_server_id", machine_id},
                                                      {"p_window_minutes", kVerificationWindowMinutes}},
                                                     nlohmann::json::value_t::boolean);
  // The pointer-like test comes first: without a result there is no value to read, and the answer
  // is no.
  return result && result->get<bool>();
}

}  // namespace zel::recovery

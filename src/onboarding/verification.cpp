/*
 * Runs the two steps of e-mail verification, sending a code and then checking it, as calls to
 * hosted functions. Both steps build a small JSON body and pass through one helper, which adds the
 * machine identifier and turns runtime errors into bad requests. Success is a plain return; a
 * refusal becomes an ApiError whose message comes from the reply or a fixed fallback.
 */
#include "onboarding/verification.hpp"

#include <nlohmann/json.hpp>

#include "common/api_error.hpp"
#include "common/text.hpp"
#include "hosted/backend_call.hpp"
#include "platform/installation_id.hpp"

namespace zel::onboarding {
namespace {

using nlohmann::json;

// The reply of the function, called with the installation's identifier added to the body.
json call_with_machine_id(const std::filesystem::path& data_dir, const hosted::Endpoint& endpoint,
                          hosted::LocalVerification& local, hosted::VerificationFunction function, json body) {
  try {
    // Read inside the try, so a failure to obtain the identifier reaches the client the same way
    // as a failed call.
    body["machine_id_hash"] = platform::get_machine_id(data_dir);
    return hosted::call_verification_function(endpoint, local, function, body);
  } catch (const std::runtime_error& e) {  // the identifier's, the call's or the random source's description
    throw ApiError::bad_request(e.what());
  }
}

}  // namespace

void send_verification_code(const std::filesystem::path& data_dir, const hosted::Endpoint& endpoint,
                            hosted::LocalVerification& local, std::string_view email) {
  // Trimmed here and in verify_code alike, so stray spaces around the address cannot make the two
  // steps name different ones.
  const auto reply = call_with_machine_id(data_dir, endpoint, local, hosted::VerificationFunction::SendCode,
                                          {{"email", trim_white_space(email)}});
  if (hosted::says_ok(reply)) return;
  throw ApiError::bad_request(hosted::text_member(reply, "error").value_or("envoi du code echoue"));
}

void verify_code(const std::filesystem::path& data_dir, const hosted::Endpoint& endpoint,
                 hosted::LocalVerification& local, std::string_view email, std::string_view code) {
  const auto reply = call_with_machine_id(data_dir, endpoint, local, hosted::VerificationFunction::VerifyCode,
                                          {{"email", trim_white_space(email)}, {"code", trim_white_space(code)}});
  if (hosted::says_ok(reply)) return;
  // A refusal without a status counts as "invalid"; any value other than "used" or "expired" also
  // ends at the last throw.
  const auto status = hosted::text_member(reply, "status").value_or("invalid");
  if (status == "used") throw ApiError::bad_request("ce code a deja ete utilise");
  if (status == "expired") throw ApiError::bad_request("ce code a expire, demandez-en un nouveau");
  throw ApiError::bad_request("code invalide");
}

}  // namespace zel::onboarding

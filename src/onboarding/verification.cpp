#include "onboarding/verification.hpp"

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "hosted/backend_call.hpp"
#include "hosted/endpoint.hpp"
#include "platform/installation_id.hpp"

namespace zel::onboarding {
namespace {

using nlohmann::json;

struct Outcome {
  std::optional<json> reply;  // the hosted reply, when the call got one
  std::optional<std::string> failure;
};

// Calls the function with the installation's identifier added to the body.
Outcome call_with_machine_id(const std::filesystem::path& data_dir, const char* function, json body) {
  try {
    body["machine_id_hash"] = platform::get_machine_id(data_dir);
    return {hosted::call_backend_function(hosted::configured_endpoint(data_dir), function, body), std::nullopt};
  } catch (const std::runtime_error& e) {  // the identifier's or the call's description
    return {std::nullopt, e.what()};
  }
}

}  // namespace

std::optional<std::string> send_verification_code(const std::filesystem::path& data_dir, std::string_view email) {
  const auto outcome = call_with_machine_id(data_dir, "send-verification-email", {{"email", trim_white_space(email)}});
  if (outcome.failure) return outcome.failure;
  if (hosted::says_ok(*outcome.reply)) return std::nullopt;
  return hosted::text_member(*outcome.reply, "error").value_or("envoi du code echoue");
}

std::optional<std::string> verify_code(const std::filesystem::path& data_dir, std::string_view email,
                                       std::string_view code) {
  const auto outcome = call_with_machine_id(data_dir, "verify-email-code",
                                            {{"email", trim_white_space(email)}, {"code", trim_white_space(code)}});
  if (outcome.failure) return outcome.failure;
  if (hosted::says_ok(*outcome.reply)) return std::nullopt;
  const auto status = hosted::text_member(*outcome.reply, "status").value_or("invalid");
  if (status == "used") return "ce code a deja ete utilise";
  if (status == "expired") return "ce code a expire, demandez-en un nouveau";
  return "code invalide";
}

}  // namespace zel::onboarding

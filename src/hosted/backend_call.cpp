#include "hosted/backend_call.hpp"

#include <fmt/format.h>

#include "hosted/curl_transport.hpp"

namespace zel::hosted {
namespace {

constexpr std::string_view kUnreachable = "connexion Supabase impossible: {}";
constexpr std::string_view kBadReply = "reponse serveur invalide: {}";

std::string compact(const nlohmann::json& value) {
  // Invalid UTF-8 is replaced in the output; the default handler would throw a JSON exception,
  // which a caller catching only HostedError would miss.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The reply of one POST to the hosted project; HostedError with the callers' texts.
Reply post(const Endpoint& endpoint, const std::string& path, const nlohmann::json& body, bool key_as_bearer) {
  // Refused before any transfer, with the same prefix as an unreachable service.
  if (!endpoint.configured()) throw HostedError(fmt::format(kUnreachable, "service heberge non configure"));
  JsonPost request{endpoint.base_url + path, {"apikey: " + endpoint.api_key}, compact(body), kCallTimeout};
  if (key_as_bearer) request.headers.push_back("Authorization: Bearer " + endpoint.api_key);
  try {
    return post_json(request);
  } catch (const TransferError& e) {
    switch (e.failure) {
      case TransferFailure::NoClient:
        throw HostedError(e.what());
      case TransferFailure::NoReply:
        throw HostedError(fmt::format(kUnreachable, e.what()));
      case TransferFailure::BadBody:
        throw HostedError(fmt::format(kBadReply, e.what()));
    }
    // Only a failure value that no case names gets here, and it keeps its own type.
    throw;
  }
}

}  // namespace

bool says_ok(const nlohmann::json& reply) {
  const auto ok = reply.find("ok");  // end() for anything but an object
  // The type is tested first because get<bool> throws on anything but a boolean.
  return ok != reply.end() && ok->is_boolean() && ok->get<bool>();
}

std::optional<std::string> text_member(const nlohmann::json& reply, const char* name) {
  const auto it = reply.find(name);
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

nlohmann::json call_backend_function(const Endpoint& endpoint, std::string_view function, const nlohmann::json& body) {
  const auto reply = post(endpoint, fmt::format("/functions/v1/{}", function), body, false);
  try {
    return nlohmann::json::parse(reply.body);
  } catch (const nlohmann::json::exception& e) {
    // An empty body fails to parse too, so it gives this error rather than a null value.
    throw HostedError(fmt::format(kBadReply, e.what()));
  }
}

std::optional<nlohmann::json> call_support_procedure(const Endpoint& endpoint, std::string_view procedure,
                                                     const nlohmann::json& params, nlohmann::json::value_t expected) {
  try {
    const auto reply = post(endpoint, fmt::format("/rest/v1/rpc/{}", procedure), params, true);
    auto result = nlohmann::json::parse(reply.body, nullptr, false);
    // The type must match exactly: a reply of 5 parses as number_unsigned, so expecting
    // number_integer would answer none.
    if (result.is_discarded() || result.type() != expected) return std::nullopt;
    return result;
  } catch (const HostedError&) {
    return std::nullopt;
  }
}

nlohmann::json call_verification_function(const Endpoint& endpoint, LocalVerification& local,
                                          VerificationFunction function, const nlohmann::json& body) {
  if (endpoint.configured()) return call_backend_function(endpoint, function_name(function), body);
  return local.answer(function, body);
}

bool confirm_email_verified_recent(const Endpoint& endpoint, LocalVerification& local, const std::string& machine_id,
                                   const std::string& email) {
  try {
    return says_ok(call_verification_function(endpoint, local, VerificationFunction::ConfirmRecent,
                                              {{"machine_id_hash", machine_id}, {"email", email}}));
  } catch (const HostedError&) {
    return false;
  }
}

}  // namespace zel::hosted

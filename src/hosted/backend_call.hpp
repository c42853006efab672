#pragma once
// Calls of the maker's hosted service: its named functions and, for the support recovery, its
// stored procedures. Each call builds its own client, waits at most 8 seconds and keeps
// nothing; it blocks, so it runs on the worker pool.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hosted/endpoint.hpp"
#include "hosted/local_verification.hpp"

namespace zel::hosted {

inline constexpr std::chrono::seconds kCallTimeout{8};

// what() is the text the callers answer with.
struct HostedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// POSTs the body to the function "{base}/functions/v1/{name}" and answers the reply parsed
// as JSON, whatever its status. HostedError: "connexion Supabase impossible: {}" when no
// reply head came, "reponse serveur invalide: {}" when the body was not one JSON value.
nlohmann::json call_backend_function(const Endpoint& endpoint, std::string_view function, const nlohmann::json& body);

// Whether a reply is an object whose "ok" is the JSON boolean true (the text "true" is not).
bool says_ok(const nlohmann::json& reply);

// The reply's member when it is a JSON text; none otherwise (also for a reply that is no object).
std::optional<std::string> text_member(const nlohmann::json& reply, const char* name);

// POSTs the parameters to the procedure "{base}/rest/v1/rpc/{name}", with the key also as a
// bearer token, and answers its result when the reply body is exactly one JSON value of the
// expected type; none on every other outcome.
std::optional<nlohmann::json> call_support_procedure(const Endpoint& endpoint, std::string_view procedure,
                                                     const nlohmann::json& params, nlohmann::json::value_t expected);

// The reply of a function of the e-mail verification: the hosted service's when one is
// configured (HostedError as call_backend_function), else the local stand-in's.
nlohmann::json call_verification_function(const Endpoint& endpoint, LocalVerification& local,
                                          VerificationFunction function, const nlohmann::json& body);

// Whether the hosted service (or, without one, the local stand-in) confirms that the address
// was verified recently for this installation; every failure counts as no.
bool confirm_email_verified_recent(const Endpoint& endpoint, LocalVerification& local, const std::string& machine_id,
                                   const std::string& email);

}  // namespace zel::hosted

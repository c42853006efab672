#pragma once
// Recovery of the admin accounts through the maker's support: a code e-mailed by the hosted
// service to the address verified for this installation. The code never leaves in clear:
// only its hash is sent.

#include <string>
#include <string_view>

#include "hosted/endpoint.hpp"

namespace zel::recovery {

enum class SupportCodeStatus { Ok, Invalid, Used, Expired, Offline };

std::string_view status_text(SupportCodeStatus status);

// Asks the hosted service to e-mail a support code; ApiError 400 with the message of a refusal
// or of a failed call.
void request_password_reset_email(const hosted::Endpoint& endpoint, const std::string& machine_id);

// What the hosted service says of the typed code.
SupportCodeStatus verify_support_code(const hosted::Endpoint& endpoint, const std::string& machine_id,
                                      std::string_view code);

// Whether the hosted service confirms that this code was verified for this installation in
// the last ten minutes; every failure counts as no.
bool support_code_recently_verified(const hosted::Endpoint& endpoint, const std::string& machine_id,
                                    std::string_view code);

}  // namespace zel::recovery

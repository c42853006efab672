#pragma once
// The e-mail verification of a new installation: the hosted service sends a code to the
// address and checks the code typed back; without a hosted service, the local stand-in does
// (hosted/local_verification.hpp). Nothing about it is kept here; the first administrator's
// creation and the cloud restore ask again.

#include <filesystem>
#include <string_view>

#include "hosted/endpoint.hpp"
#include "hosted/local_verification.hpp"

namespace zel::onboarding {

// Has a code sent for the address, by the endpoint when it is configured, else by the stand-in;
// ApiError 400 with the message of a refusal or of a failed call, or the stand-in's 429.
void send_verification_code(const std::filesystem::path& data_dir, const hosted::Endpoint& endpoint,
                            hosted::LocalVerification& local, std::string_view email);

// Has the code typed back checked; ApiError 400 as above.
void verify_code(const std::filesystem::path& data_dir, const hosted::Endpoint& endpoint,
                 hosted::LocalVerification& local, std::string_view email, std::string_view code);

}  // namespace zel::onboarding

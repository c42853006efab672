#pragma once
// The e-mail verification of a new installation: the hosted service sends a code to the
// address and checks the code typed back. Nothing about it is kept here; the first
// administrator's creation and the cloud restore ask the hosted service again.

#include <filesystem>
#include <string_view>

namespace zel::onboarding {

// Has the hosted service send a code to the address; ApiError 400 with the message of a
// refusal or of a failed call.
void send_verification_code(const std::filesystem::path& data_dir, std::string_view email);

// Has the hosted service check the code typed back; ApiError 400 as above.
void verify_code(const std::filesystem::path& data_dir, std::string_view email, std::string_view code);

}  // namespace zel::onboarding

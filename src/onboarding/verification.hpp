#pragma once
// The e-mail verification of a new installation: the hosted service sends a code to the
// address and checks the code typed back. Nothing about it is kept here; the first
// administrator's creation and the cloud restore ask the hosted service again.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zel::onboarding {

// None when the hosted service sent the code, else the message of the refusal.
std::optional<std::string> send_verification_code(const std::filesystem::path& data_dir, std::string_view email);

// None when the hosted service accepted the code, else the message of the refusal.
std::optional<std::string> verify_code(const std::filesystem::path& data_dir, std::string_view email,
                                       std::string_view code);

}  // namespace zel::onboarding

#pragma once

#include <filesystem>
#include <string>

#include "hosted/local_verification.hpp"

namespace zel::setup {

// Asks the hosted service (without one, the local stand-in) whether this installation verified
// the (normalised) address recently. ApiError 400 with the identifier's failure when it cannot
// be had, and "verifiez d'abord votre email (code de confirmation)" when the answer is not a
// clear yes.
void require_verified_recently(const std::filesystem::path& data_dir, hosted::LocalVerification& local,
                               const std::string& email);

}  // namespace zel::setup

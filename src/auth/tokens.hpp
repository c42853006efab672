#pragma once
// Session tokens: compact JWTs signed with HMAC-SHA-256 and the installation's secret.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/claims.hpp"
#include "auth/user.hpp"
#include "common/clock.hpp"

namespace zel::auth {

inline constexpr std::uint64_t kManagementTokenLifetime = 43'200;  // admin, gerant
inline constexpr std::uint64_t kStaffTokenLifetime = 50'400;       // every other role text

// A new token for the user's id, name and role, issued at `now`; ApiError 400 with the cause
// when it cannot be signed.
std::string issue_token(std::string_view secret, const User& user, Instant now);

// The claims of a token signed with the secret under HS256 that expired at most 60 s before
// `now`; none for every other text.
std::optional<Claims> decode_token(std::string_view secret, std::string_view token, Instant now);

}  // namespace zel::auth

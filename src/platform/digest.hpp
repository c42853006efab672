#pragma once
// SHA-2 digests and HMAC from the system's libcrypto. Linked, it would cost every start a few
// hundred pages of relocations and resident memory, though a start checks no token and hashes
// nothing: it is loaded by the first call instead.

#include <array>
#include <optional>
#include <string_view>

namespace zel::platform {

using Sha256 = std::array<unsigned char, 32>;
using Sha384 = std::array<unsigned char, 48>;

// Each gives nothing when the library cannot be loaded or fails; a failed load is tried again
// by the next call.
std::optional<Sha256> sha256(std::string_view bytes);
std::optional<Sha384> sha384(std::string_view bytes);
std::optional<Sha256> hmac_sha256(std::string_view key, std::string_view message);

}  // namespace zel::platform

#pragma once
// A LAN device is known by the pair (IP address, user agent) under which the tracker records
// it; the guest operations look their caller up under the same pair.

#include <cstddef>
#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "http/message.hpp"

namespace zel::devices {

inline constexpr std::string_view kUnknownUserAgent = "inconnu";
inline constexpr std::size_t kMaxUserAgentBytes = 512;

// The first "user-agent" header when every byte of it is a tab or visible ASCII (an empty
// header stays empty), cut to its first 512 bytes; "inconnu" when it is missing or holds any
// other byte.
std::string device_user_agent(const http::Headers& headers);

// Whether the device's row is blocked: only a row whose is_blocked is 1. No row, or a failed
// read (logged as a warning), is not blocked, so that a database fault never locks guests out.
bool is_device_blocked(db::Pool& pool, std::string_view ip_address, std::string_view user_agent);

}  // namespace zel::devices

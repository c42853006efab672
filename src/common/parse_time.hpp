#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace zel {

using Microseconds = std::chrono::sys_time<std::chrono::microseconds>;

// An RFC 3339 date-time ("2026-03-01T12:30:00Z", "2026-03-01t12:30:00.5+01:00") to the
// microsecond, years 0000 to 9999 all representable; none for any other text.
std::optional<Microseconds> parse_rfc3339(std::string_view text);

}  // namespace zel

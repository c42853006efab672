#pragma once

#include <chrono>
#include <string>

namespace zel {

// The one textual form of instants in the program: UTC, RFC 3339, fixed width
// ("2026-12-15T04:08:20.123456Z"), so that texts sort like the instants they name.
std::string to_rfc3339(std::chrono::system_clock::time_point instant);
std::string now_rfc3339();

}  // namespace zel

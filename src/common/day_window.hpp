#pragma once
// The start of a window of `days` whole days back from now, as reports read it from a query.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/clock.hpp"

namespace zel {

// `count` times `unit` before `now`, when that lies in the years 0001 to 9999; none on any
// overflow.
std::optional<Instant> checked_before(Instant now, std::int64_t count, std::chrono::microseconds unit);

// `days` before `now`: a signed decimal whose start lies in the years 0001 to 9999; anything else
// (no value, another text, an overflow, a start out of range) counts as `fallback_days`.
Instant window_start(Instant now, const std::optional<std::string>& days, std::int64_t fallback_days = 30);

// `days` before `now`, clamped to the years 0001 to 9999: every 64-bit `days` gives an instant,
// the largest the earliest one, the most negative the latest.
Instant clamped_start_before(Instant now, std::int64_t days);

}  // namespace zel

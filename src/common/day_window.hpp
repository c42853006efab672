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

// `count` times `unit` before `now`, held within the years 0001 to 9999: an overflow goes to the
// bound on its side, so a huge count reaches back to the first year and a huge negative one to
// the last.
Instant clamped_before(Instant now, std::int64_t count, std::chrono::microseconds unit);

// `days` before `now` by clamped_before; only a text that is no signed decimal counts as
// `fallback_days`.
Instant clamped_window_start(Instant now, const std::optional<std::string>& days, std::int64_t fallback_days = 30);

}  // namespace zel

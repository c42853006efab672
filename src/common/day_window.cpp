/*
 * Computes an instant a number of units before now, using overflow-checked 64-bit microseconds.
 * The variants differ in what they do with a result outside the years 0001 to 9999: one returns
 * none, one falls back to a default number of days, and the clamped ones return the nearest bound.
 */
#include "common/day_window.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "common/signed_decimal.hpp"

namespace zel {
namespace {

constexpr Instant kEarliestStart{std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};
// The last microsecond of the year 9999, so both bounds are themselves valid results.
constexpr Instant kLatestStart{std::chrono::sys_days{std::chrono::year{10000} / 1 / 1} - std::chrono::microseconds(1)};

// `count` times `unit` before `now`, whatever the year; none when the arithmetic overflows.
std::optional<Instant> unbounded_before(Instant now, std::int64_t count, std::chrono::microseconds unit) {
  std::int64_t span = 0;
  std::int64_t start = 0;
  // A day is 86,400,000,000 microseconds, so the product overflows from 106,751,992 days on. A
  // negative count moves forward in time.
  if (__builtin_mul_overflow(count, unit.count(), &span) ||
      __builtin_sub_overflow(now.time_since_epoch().count(), span, &start)) {
    return std::nullopt;
  }
  return Instant{std::chrono::microseconds(start)};
}

}  // namespace

std::optional<Instant> checked_before(Instant now, std::int64_t count, std::chrono::microseconds unit) {
  const auto at = unbounded_before(now, count, unit);
  if (!at || *at < kEarliestStart || *at > kLatestStart) return std::nullopt;
  return at;
}

Instant window_start(Instant now, const std::optional<std::string>& days, std::int64_t fallback_days) {
  const auto given = days ? parse_signed_decimal(*days) : std::nullopt;
  if (given) {
    // A readable count can still be refused: "1000000" days reaches back past the year 1, so the
    // fallback is used.
    if (const auto start = checked_before(now, *given, std::chrono::days(1))) return *start;
  }
  return now - std::chrono::days(fallback_days);
}

Instant clamped_before(Instant now, std::int64_t count, std::chrono::microseconds unit) {
  const auto at = unbounded_before(now, count, unit);
  // A positive count moves back in time: every overflow of it lies before the first year.
  if (!at) return count > 0 ? kEarliestStart : kLatestStart;
  return std::clamp(*at, kEarliestStart, kLatestStart);
}

Instant clamped_window_start(Instant now, const std::optional<std::string>& days, std::int64_t fallback_days) {
  const auto given = days ? parse_signed_decimal(*days) : std::nullopt;
  // Only a missing or unreadable count takes the fallback here; "1000000" gives the start of the
  // year 1.
  return clamped_before(now, given.value_or(fallback_days), std::chrono::days(1));
}

}  // namespace zel

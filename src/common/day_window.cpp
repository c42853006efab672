#include "common/day_window.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "common/signed_decimal.hpp"

namespace zel {
namespace {

constexpr std::int64_t kMicrosecondsPerDay = 86'400'000'000;
constexpr Instant kEarliestStart{std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};
constexpr Instant kLatestStart{std::chrono::sys_days{std::chrono::year{10000} / 1 / 1} - std::chrono::microseconds(1)};

// `days` before now; none when the arithmetic overflows.
std::optional<Instant> unchecked_start_before(Instant now, std::int64_t days) {
  std::int64_t span = 0;
  std::int64_t start = 0;
  if (__builtin_mul_overflow(days, kMicrosecondsPerDay, &span) ||
      __builtin_sub_overflow(now.time_since_epoch().count(), span, &start)) {
    return std::nullopt;
  }
  return Instant{std::chrono::microseconds(start)};
}

// `days` before now, when that lies in the years 0001 to 9999.
std::optional<Instant> start_before(Instant now, std::int64_t days) {
  const auto at = unchecked_start_before(now, days);
  if (!at || *at < kEarliestStart || *at > kLatestStart) return std::nullopt;
  return at;
}

}  // namespace

Instant window_start(Instant now, const std::optional<std::string>& days, std::int64_t fallback_days) {
  const auto given = days ? parse_signed_decimal(*days) : std::nullopt;
  if (given) {
    if (const auto start = start_before(now, *given)) return *start;
  }
  return now - std::chrono::days(fallback_days);
}

Instant clamped_start_before(Instant now, std::int64_t days) {
  const auto at = unchecked_start_before(now, days);
  if (!at) return days > 0 ? kEarliestStart : kLatestStart;
  return std::clamp(*at, kEarliestStart, kLatestStart);
}

}  // namespace zel

#pragma once
// Where the program reads the time, and the one textual form of instants. Timers and timeouts
// measure durations with steady_clock instead.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

// An instant to the microsecond, the precision of every stored time.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// The program's clock, carried by AppState so that tests can fix the time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() const override;
};

// UTC, RFC 3339: the second, then a fraction of 3 or 6 digits only when it is not zero, then
// "+00:00" ("2026-12-15T04:08:20+00:00", "2026-12-15T04:08:20.500+00:00",
// "2026-12-15T04:08:20.123456+00:00"), so that texts sort like the instants they name. Every
// stored instant, and every bound compared as text with one, is written by it.
std::string to_rfc3339(Instant instant);
inline std::string now_rfc3339(const Clock& clock) { return to_rfc3339(clock.now()); }

enum class DateTimeSeparator { T, TOrSpace };

// An RFC 3339 date-time of the years 0001 to 9999 ("2026-03-01T12:30:00Z",
// "2026-03-01t12:30:00.5+01:00"), digits beyond the microsecond ignored; a space instead of
// "T" only when the caller allows it. None for any other text.
std::optional<Instant> parse_rfc3339(std::string_view text, DateTimeSeparator separator = DateTimeSeparator::T);

}  // namespace zel

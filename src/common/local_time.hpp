#pragma once
// Wall-clock time in the system's time zone: the C library's, with TZ read again at every call,
// which is also the zone of SQLite's 'localtime'.

#include <chrono>
#include <optional>
#include <string>

#include "common/clock.hpp"

namespace zel {

using LocalTime = std::chrono::local_time<std::chrono::microseconds>;

LocalTime to_local(Instant instant);
// "2026-12-15"
std::string local_date(Instant instant);
// "05:08"
std::string local_time_of_day(Instant instant);

// The instants a wall-clock reading names: one, none when the clocks jumped over it (spring
// forward), or two when they went back over it (autumn).
struct LocalInstants {
  enum class Kind { Unique, Gap, Overlap };
  Kind kind = Kind::Gap;
  std::optional<Instant> earlier;  // absent in a gap only
  std::optional<Instant> later;    // present in an overlap only
};

LocalInstants from_local(LocalTime local);

// Today as a window of stored instant texts (to_rfc3339): from local midnight, or from `now`
// when the clocks skipped or repeated midnight, to exactly 86,400 s later.
struct DayBounds {
  std::string start;
  std::string end;
};
DayBounds local_day_bounds(Instant now);

// Today as the instants whose local date is today's, as SQLite's 'localtime' dates them: from
// the first instant of the date to the first of the next, so 23 or 25 hours when the clocks
// change that day.
DayBounds local_date_bounds(Instant now);

}  // namespace zel

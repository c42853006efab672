#include "common/local_time.hpp"

#include <time.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include <fmt/format.h>

namespace zel {
namespace {

using std::chrono::seconds;

// The zone's offset from UTC at the instant.
seconds utc_offset(Instant instant) {
  // localtime_r alone may keep a zone read earlier; tzset picks up a changed TZ.
  tzset();
  const std::time_t raw = std::chrono::floor<seconds>(instant).time_since_epoch().count();
  std::tm local{};
  if (localtime_r(&raw, &local) == nullptr) throw std::runtime_error("heure locale indisponible");
  return seconds(local.tm_gmtoff);
}

// The first instant of the local date: its midnight, the first of two when the clocks go back
// over it, or the jump itself when they skip it.
Instant first_instant_of(std::chrono::local_days day) {
  const auto midnight = from_local(day);
  if (midnight.earlier) return *midnight.earlier;
  // Zones change at whole seconds: the jump is the first second under the later offset.
  const Instant as_utc(day.time_since_epoch());
  const auto after = utc_offset(as_utc + std::chrono::days(1));
  Instant before_jump = as_utc - after;
  Instant jump = as_utc - utc_offset(as_utc - std::chrono::days(1));
  while (jump - before_jump > seconds(1)) {
    const auto middle = before_jump + std::chrono::floor<seconds>((jump - before_jump) / 2);
    if (utc_offset(middle) == after) {
      jump = middle;
    } else {
      before_jump = middle;
    }
  }
  return jump;
}

}  // namespace

LocalTime to_local(Instant instant) { return LocalTime(instant.time_since_epoch() + utc_offset(instant)); }

std::string local_date(Instant instant) {
  const std::chrono::year_month_day date(std::chrono::floor<std::chrono::days>(to_local(instant)));
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

std::string local_time_of_day(Instant instant) {
  const auto local = to_local(instant);
  const std::chrono::hh_mm_ss time(local - std::chrono::floor<std::chrono::days>(local));
  return fmt::format("{:02}:{:02}", time.hours().count(), time.minutes().count());
}

LocalInstants from_local(LocalTime local) {
  // Zones change their offset at most once within a day either side, so the reading is the
  // instant under one of those two offsets, when that offset is really in force then.
  const Instant as_utc(local.time_since_epoch());
  const seconds offsets[] = {utc_offset(as_utc - std::chrono::days(1)), utc_offset(as_utc + std::chrono::days(1))};
  LocalInstants out;
  for (const auto offset : offsets) {
    const auto candidate = as_utc - offset;
    if (utc_offset(candidate) != offset || candidate == out.earlier) continue;
    if (!out.earlier) {
      out.earlier = candidate;
      out.kind = LocalInstants::Kind::Unique;
    } else {
      out.later = std::max(*out.earlier, candidate);
      out.earlier = std::min(*out.earlier, candidate);
      out.kind = LocalInstants::Kind::Overlap;
    }
  }
  return out;
}

DayBounds local_day_bounds(Instant now) {
  const auto midnight = from_local(std::chrono::floor<std::chrono::days>(to_local(now)));
  const Instant start = midnight.kind == LocalInstants::Kind::Unique ? *midnight.earlier : now;
  return {.start = to_rfc3339(start), .end = to_rfc3339(start + std::chrono::days(1))};
}

DayBounds local_date_bounds(Instant now) {
  const auto today = std::chrono::floor<std::chrono::days>(to_local(now));
  return {.start = to_rfc3339(first_instant_of(today)),
          .end = to_rfc3339(first_instant_of(today + std::chrono::days(1)))};
}

}  // namespace zel

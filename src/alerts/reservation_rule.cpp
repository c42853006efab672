/*
 * Compares today's expected reservations with the clock and raises one alert type for guests who
 * are late and another for those due soon. Stored dates and times are wall-clock text, so each is
 * parsed strictly, turned into an instant, and only then compared. A booking that gives no single
 * instant is passed over. Each type keeps its own set of current titles, which the closing
 * resolve_all_but calls receive.
 */
#include <charconv>
#include <chrono>
#include <set>

#include <fmt/format.h>

#include "alerts/rules.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "common/reservation_status_lists.hpp"
#include "db/error.hpp"
#include "db/statement.hpp"

namespace zel::alerts::rules {
namespace {

// The day is compared as text, so the bound value must have the form stored in reservation_date.
constexpr const char* kOfDay =
    "SELECT client_name, reservation_date, reservation_time FROM reservations "
    "WHERE status IN " ZEL_RESERVATION_EXPECTED_STATUSES " AND reservation_date = ?";
constexpr auto kLate = std::chrono::minutes(20);

struct Booking {
  std::string client_name;
  std::string date;
  std::string time;
};

std::vector<Booking> bookings_of(const events::Env& env, const std::string& day) {
  try {
    auto connection = env.pool.acquire();
    return db::query_all(
        connection.db(), kOfDay,
        [](const db::Row& row) {
          return Booking{row.get<std::string>("client_name"), row.get<std::string>("reservation_date"),
                         row.get<std::string>("reservation_time")};
        },
        day);
  } catch (const db::DbError& e) {
    logger()->warn("alertes reservations: lecture impossible: {}", e.what());
    return {};
  }
}

// Digits already checked.
int number_of(std::string_view digits) {
  int out = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return out;
}

// "%Y-%m-%d %H:%M" exactly, fields of fixed width; anything after the minutes does not read.
std::optional<LocalTime> read_local(std::string_view text) {
  // The length is tested first, which makes the fixed indexes valid. "2024-05-01 19:30" has 16
  // characters; a time stored as "19:30:00" makes 19 and gives no value.
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') return std::nullopt;
  // These are the twelve positions left between the four separators; with them checked, number_of
  // cannot meet a sign or a blank.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  const int year = number_of(text.substr(0, 4));
  const auto month = static_cast<unsigned>(number_of(text.substr(5, 2)));
  const auto day = static_cast<unsigned>(number_of(text.substr(8, 2)));
  const int hour = number_of(text.substr(11, 2));
  const int minute = number_of(text.substr(14, 2));
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  // ok() refuses days the calendar lacks, such as 2023-02-29, before the date is converted to
  // local_days.
  if (!date.ok() || hour > 23 || minute > 59) return std::nullopt;
  return LocalTime{std::chrono::local_days{date} + std::chrono::hours(hour) + std::chrono::minutes(minute)};
}

// The instant of the booking, when its wall-clock time names exactly one.
std::optional<Instant> booked_at(const Booking& booking) {
  const auto local = read_local(booking.date + " " + booking.time);
  if (!local) return std::nullopt;
  const auto instants = from_local(*local);
  // A clock change can skip a local time or repeat it; no instant is picked for such a time.
  if (instants.kind != LocalInstants::Kind::Unique) return std::nullopt;
  return instants.earlier;
}

}  // namespace

void reservations_of_the_day(const events::Env& env, std::int64_t lead_minutes) {
  const auto now = env.clock.now();
  // The day comes from the same `now` the bookings are compared with, so the two cannot fall on
  // different sides of midnight.
  const auto bookings = bookings_of(env, local_date(now));
  const auto lead = std::chrono::minutes(lead_minutes);
  std::set<std::string> late;
  std::set<std::string> imminent;
  const auto open_late = open_titles(env, "reservation_retard");
  const auto open_imminent = open_titles(env, "reservation_imminente");
  for (const auto& booking : bookings) {
    const auto at = booked_at(booking);
    if (!at) continue;
    // Positive once the booked time has passed. For a booking at 19:00 with a lead of 30 minutes,
    // 18:40 gives -20 and is imminent, 19:10 gives 10 and is neither, and 19:20 gives 20 and is
    // late.
    const auto since = now - *at;
    if (since >= kLate) {
      const auto title = "Reservation en retard : " + booking.client_name;
      late.insert(title);
      raise(env, open_late,
            {.alert_type = "reservation_retard",
             .level = "attention",
             .title = title,
             .message = fmt::format("{} etait attendu(e) a {} et n'est pas encore arrive(e) (plus de {} min).",
                                    booking.client_name, booking.time, kLate.count()),
             .module = "reservations"});
    } else if (since < std::chrono::microseconds::zero() && -since <= lead) {
      const auto title = "Reservation imminente : " + booking.client_name;
      imminent.insert(title);
      raise(env, open_imminent,
            {.alert_type = "reservation_imminente",
             .level = "info",
             .title = title,
             .message = fmt::format("{} est attendu(e) a {} (dans moins de {} min) -- preparez la table.",
                                    booking.client_name, booking.time, lead_minutes),
             .module = "reservations"});
    }
  }
  // Resolved per type: a booking whose time has come is no longer in `imminent`, whether or not it
  // has entered `late`.
  resolve_all_but(env, "reservation_retard", open_late, late);
  resolve_all_but(env, "reservation_imminente", open_imminent, imminent);
}

}  // namespace zel::alerts::rules

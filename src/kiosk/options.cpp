/*
 * Turns the kiosk's settings into numbers and instants, replacing unusable values by defaults in
 * two stages. A caller takes the section with kiosk_settings, reads an option from it, which
 * settles its type, and passes the number to end_after or end_after_minutes, which settle its
 * range.
 */
#include "kiosk/options.hpp"

#include <string>

#include "db/error.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"

namespace zel::kiosk {
namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59.999999Z.
constexpr std::chrono::sys_days kFirstDay = std::chrono::year{1} / std::chrono::January / 1;
// An exclusive bound, so the last fraction of a second of the year 9999 still counts as inside.
constexpr std::chrono::sys_days kDayAfterLast = std::chrono::year{10000} / std::chrono::January / 1;
// Larger spans leave the calendar from any instant of it, and would overflow in microseconds.
constexpr std::int64_t kLongestSpanSeconds = 400'000LL * 366 * 86'400;

// Only the type is judged here: zero and negative integers pass through unchanged.
std::int64_t integer_or(const nlohmann::json& value, std::int64_t fallback) {
  return settings::as_i64(value).value_or(fallback);
}

std::optional<Instant> within_calendar(Instant from, std::int64_t seconds) {
  if (seconds > kLongestSpanSeconds || seconds < -kLongestSpanSeconds) return std::nullopt;
  const auto end = from + std::chrono::seconds(seconds);
  // For example, 300,000,000,000 seconds is about 9,500 years: counted from 2025 it ends after
  // 9999 and yields nothing, so end_after takes its fallback.
  if (end < Instant(kFirstDay) || end >= Instant(kDayAfterLast)) return std::nullopt;
  return end;
}

}  // namespace

nlohmann::json kiosk_settings(settings::SettingsStore& settings) {
  try {
    const auto document = settings.effective();
    const auto& kiosk = settings::setting_at(*document, {"kiosk"});
    // Returned by value, since the reference points into the document, which is released on
    // return. A null section falls through to the empty object, as a database error does.
    if (!kiosk.is_null()) return kiosk;
  } catch (const db::DbError&) {
  }
  return nlohmann::json::object();
}

std::int64_t inactivity_timeout_seconds(const nlohmann::json& kiosk) {
  return integer_or(settings::setting_at(kiosk, {"general", "inactivity_timeout_seconds"}), kDefaultInactivitySeconds);
}

std::int64_t hold_duration_seconds(const nlohmann::json& kiosk) {
  return integer_or(settings::setting_at(kiosk, {"floor_plan", "table_hold_duration_seconds"}), kDefaultHoldSeconds);
}

std::int64_t reservation_buffer_minutes(const nlohmann::json& kiosk) {
  return integer_or(settings::setting_at(kiosk, {"floor_plan", "reservation_buffer_minutes"}),
                    kDefaultReservationBufferMinutes);
}

Instant end_after(Instant from, std::int64_t seconds, std::int64_t fallback_seconds) {
  if (auto end = within_calendar(from, seconds)) return *end;
  // The fallback is added without a range check, so callers must pass a small span.
  return from + std::chrono::seconds(fallback_seconds);
}

Instant end_after_minutes(Instant from, std::int64_t minutes, std::int64_t fallback_minutes) {
  // Checked before the multiplication, because a large 64-bit setting times 60 would overflow. The
  // fallback is in minutes too: 30 becomes 1,800 seconds below.
  if (minutes > kLongestSpanSeconds / 60 || minutes < -kLongestSpanSeconds / 60) minutes = fallback_minutes;
  return end_after(from, minutes * 60, fallback_minutes * 60);
}

}  // namespace zel::kiosk

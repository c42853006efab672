#pragma once
// The kiosk's options in the settings document, each read against its exact JSON type.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "settings/store.hpp"

namespace zel::kiosk {

inline constexpr std::int64_t kDefaultInactivitySeconds = 120;
inline constexpr std::int64_t kDefaultHoldSeconds = 180;
inline constexpr std::int64_t kDefaultReservationBufferMinutes = 30;

// The document's "kiosk" section, whatever its type; an empty object without one or when the
// settings cannot be read.
nlohmann::json kiosk_settings(settings::SettingsStore& settings);

// general.inactivity_timeout_seconds, floor_plan.table_hold_duration_seconds and
// floor_plan.reservation_buffer_minutes: JSON integers in the 64-bit range, else the default.
std::int64_t inactivity_timeout_seconds(const nlohmann::json& kiosk);
std::int64_t hold_duration_seconds(const nlohmann::json& kiosk);
std::int64_t reservation_buffer_minutes(const nlohmann::json& kiosk);

// `seconds` after `from`, when that lies in the years 0001 to 9999; else `fallback_seconds`
// after it, so that no setting can make a request fail.
Instant end_after(Instant from, std::int64_t seconds, std::int64_t fallback_seconds);
Instant end_after_minutes(Instant from, std::int64_t minutes, std::int64_t fallback_minutes);

}  // namespace zel::kiosk

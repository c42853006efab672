#pragma once
// What the creation and the update of a content share: the checks of the value sets that the
// handlers test themselves, the bounds of the numbers, and the event every change sends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "api/request_limits.hpp"
#include "common/api_error.hpp"
#include "display/content.hpp"
#include "events/event.hpp"
#include "state/app_state.hpp"

namespace zel::api {

inline constexpr std::int64_t kMaxDurationSeconds = 86400;

// "variante de texte invalide", "police invalide", "mode d'adaptation invalide", in this order.
template <class Text>
void check_design_sets(const Text& variant, const Text& font, const Text& fit) {
  const auto outside = [](const auto& set, const Text& value) {
    if constexpr (std::is_same_v<Text, std::string>) {
      return !is_one_of(set, value);
    } else {
      return value && !is_one_of(set, *value);
    }
  };
  if (outside(display::kTextVariants, variant)) throw ApiError::bad_request("variante de texte invalide");
  if (outside(display::kTextFonts, font)) throw ApiError::bad_request("police invalide");
  if (outside(display::kFitModes, fit)) throw ApiError::bad_request("mode d'adaptation invalide");
}

// The bounds of the numbers both records carry, after the checks of the value sets.
template <class Dto>
void check_content_ranges(const Dto& dto) {
  check_range("duration_seconds", dto.duration_seconds, -kMaxDurationSeconds, kMaxDurationSeconds);
  check_range("active_hour_start", dto.active_hour_start, -kMaxStoredHour, kMaxStoredHour);
  check_range("active_hour_end", dto.active_hour_end, -kMaxStoredHour, kMaxStoredHour);
}

// "display.content.updated" without table id.
inline events::Event content_updated(nlohmann::json data) {
  return events::Event::make("display.content.updated", std::move(data));
}

}  // namespace zel::api

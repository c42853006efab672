#pragma once
// What the creation and the update of a content share: the checks of the value sets that the
// handlers test themselves, the bounds of the fields, and the event every change sends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "api/request_limits.hpp"
#include "common/api_error.hpp"
#include "display/content.hpp"
#include "state/app_state.hpp"

namespace zel::api {

inline constexpr std::size_t kMaxContentMessage = 5000;  // a slide's body, a ticker's text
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

// The fields both records carry, after the checks of the value sets.
template <class Dto>
void check_content_bounds(const Dto& dto) {
  check_length("title", dto.title, kMaxShortText);
  check_length("media_path", dto.media_path, kMaxPathText);
  check_length("text_title", dto.text_title, kMaxShortText);
  check_length("text_subtitle", dto.text_subtitle, kMaxShortText);
  check_length("text_message", dto.text_message, kMaxContentMessage);
  check_length("text_size", dto.text_size, kMaxShortText);
  check_length("text_align", dto.text_align, kMaxShortText);
  check_length("text_color", dto.text_color, kMaxShortText);
  check_length("text_background", dto.text_background, kMaxShortText);
  check_length("text_background_image", dto.text_background_image, kMaxPathText);
  check_length("text_price", dto.text_price, kMaxShortText);
  check_length("qr_target_url", dto.qr_target_url, kMaxPathText);
  check_length("animation_type", dto.animation_type, kMaxShortText);
  check_range("duration_seconds", dto.duration_seconds, -kMaxDurationSeconds, kMaxDurationSeconds);
  check_length("starts_at", dto.starts_at, kMaxShortText);
  check_length("ends_at", dto.ends_at, kMaxShortText);
  check_length("active_days", dto.active_days, kMaxShortText);
  check_range("active_hour_start", dto.active_hour_start, -kMaxStoredHour, kMaxStoredHour);
  check_range("active_hour_end", dto.active_hour_end, -kMaxStoredHour, kMaxStoredHour);
}

// "display.content.updated" without table id, through the change's events::OnCommit.
inline void announce_content_change(events::Publisher& announce, nlohmann::json data) {
  announce.publish(events::Event::make("display.content.updated", std::move(data)));
}

}  // namespace zel::api

#pragma once
// Bounds of the free texts and numbers of a request, refused with 400 and a French message
// that names the field. Texts are counted in code points.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/rate_limit.hpp"
#include "http/record.hpp"

namespace zel::api {

// The bounds of the free texts several families store, in code points.
inline constexpr std::size_t kMaxShortText = 200;   // a name, a label, a title, a code
inline constexpr std::size_t kMaxLongText = 1000;   // an address, a comment, a stock room's reason
inline constexpr std::size_t kMaxIdText = 100;      // an id, a document type
inline constexpr std::size_t kMaxPhoneText = 50;    // a phone number
inline constexpr std::size_t kMaxMethodText = 50;   // a payment method
inline constexpr std::size_t kMaxNotesText = 2000;  // the notes kept on a booking, a customer, a supplier
inline constexpr std::size_t kMaxReasonText = 500;  // why a booking, a party or a points balance changed
inline constexpr std::size_t kMaxPathText = 1000;   // a file path, a web address

// Hours of a daily window are stored as sent, outside 0-23 included, within this magnitude.
inline constexpr std::int64_t kMaxStoredHour = 99;

// 400 "texte trop long : NAME (MAX caracteres au plus)".
void check_length(std::string_view name, std::string_view text, std::size_t max);

inline void check_length(std::string_view name, const std::string& text, std::size_t max) {
  check_length(name, std::string_view(text), max);
}

inline void check_length(std::string_view name, const std::optional<std::string>& text, std::size_t max) {
  if (text) check_length(name, *text, max);
}

inline void check_length(std::string_view name, const http::Patch<std::string>& text, std::size_t max) {
  check_length(name, text.value, max);
}

// 400 "valeur hors limites : NAME (entre MIN et MAX)".
void check_range(std::string_view name, std::int64_t value, std::int64_t min, std::int64_t max);

inline void check_range(std::string_view name, const std::optional<std::int64_t>& value, std::int64_t min,
                        std::int64_t max) {
  if (value) check_range(name, *value, min, max);
}

inline void check_range(std::string_view name, const http::Patch<std::int64_t>& value, std::int64_t min,
                        std::int64_t max) {
  check_range(name, value.value, min, max);
}

// The same for a real number; NaN is outside every range.
void check_range(std::string_view name, double value, double min, double max);

inline void check_range(std::string_view name, const std::optional<double>& value, double min, double max) {
  if (value) check_range(name, *value, min, max);
}

inline void check_range(std::string_view name, const http::Patch<double>& value, double min, double max) {
  check_range(name, value.value, min, max);
}

// 429 kTooManyTries when `limit` admits no further event of `key` at `now`; otherwise the event
// is counted.
void check_rate(RateLimit& limit, std::string_view key, Instant now);

}  // namespace zel::api

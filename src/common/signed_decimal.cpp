#include "common/signed_decimal.hpp"

#include <algorithm>
#include <charconv>

namespace zel {

std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  // from_chars takes a "-" but not a "+"; the digits after the sign are checked here so that
  // "+-1" is not read through it.
  const std::string_view digits = text.empty() || (text[0] != '+' && text[0] != '-') ? text : text.substr(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::string_view number = text[0] == '+' ? digits : text;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace zel

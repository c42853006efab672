/*
 * Splits a query string into decoded pairs and converts single values for read_query_string.
 * Malformed numbers and booleans leave through refuse_query, which throws a 400 Rejection, so the
 * converters return only on success.
 */
#include "http/record_query.hpp"

#include <charconv>
#include <string_view>

#include "http/percent_decoding.hpp"
#include "http/rejection.hpp"

namespace zel::http {
namespace {

// The whole text must be consumed. "12a" parses as 12 but stops at "a", so this returns false with
// no error code set, which the caller reports as an invalid digit rather than an overflow.
template <class Number>
bool parse_whole(std::string_view text, Number& out, std::errc& error) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  error = ec;
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    // Without the npos case, amp + 1 would wrap to 0 and the loop would never end.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    // Splitting comes before decoding, so an encoded "&" or "=" stays data. Only the first "="
    // separates: "a=b=c" gives "b=c", and "a" alone gives an empty value.
    pairs.emplace_back(
        percent_decode(pair.substr(0, equals), PlusSign::Space),
        equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1), PlusSign::Space));
  }
  return pairs;
}

void refuse_query(std::string_view message) { throw Rejection(400, fmt::format("{}{}", kQueryPrefix, message)); }

namespace query_detail {

std::int64_t integer(std::string_view name, const std::string& text) {
  std::int64_t value = 0;
  std::errc error{};
  // One leading "+" before a digit is read; a lone sign or two signs stay invalid.
  std::string_view digits = text;
  if (digits.size() > 1 && digits[0] == '+' && digits[1] >= '0' && digits[1] <= '9') digits.remove_prefix(1);
  if (!parse_whole(digits, value, error)) {
    const bool too_large = error == std::errc::result_out_of_range;
    refuse_query(fmt::format("{}: {}", name,
                             too_large ? "number too large to fit in target type" : "invalid digit found in string"));
  }
  return value;
}

double floating(std::string_view name, const std::string& text) {
  double value = 0;
  std::errc error{};
  if (!parse_whole(text, value, error)) refuse_query(fmt::format("{}: invalid float literal", name));
  return value;
}

bool boolean(std::string_view name, const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  refuse_query(fmt::format("{}: provided string was not `true` or `false`", name));
}

}  // namespace query_detail
}  // namespace zel::http

#include "common/decimal_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace zel {
namespace {

// Most values have a few decimals at most (prices, quantities, totals): their digits are those
// of the integer n for which n / 10^k gives the value back, for the smallest k, without the
// general search. Below 2^31 doubles lie much closer together than a thousandth, so no other
// decimal of k places or fewer reads back as the value: n's digits are the shortest.
bool few_decimals(double magnitude, ShortestDecimal& out) {
  constexpr double kBelow = 2147483648.0;
  constexpr int kMostPlaces = 3;
  if (!(magnitude < kBelow)) return false;
  double scale = 1;
  for (int places = 0; places <= kMostPlaces; ++places, scale *= 10) {
    // Rounded to the nearest for the candidate; the exact test below decides.
    const auto whole = static_cast<std::uint64_t>(magnitude * scale + 0.5);
    if (static_cast<double>(whole) / scale != magnitude) continue;
    const auto end = std::to_chars(out.digits.data(), out.digits.data() + out.digits.size(), whole).ptr;
    const int length = static_cast<int>(end - out.digits.data());
    out.exponent = length - 1 - places;
    out.count = length;
    while (out.count > 1 && out.digits[static_cast<std::size_t>(out.count - 1)] == '0') --out.count;
    return true;
  }
  return false;
}

}  // namespace

ShortestDecimal shortest_decimal(double finite) {
  ShortestDecimal few;
  few.negative = std::signbit(finite);
  if (few_decimals(std::fabs(finite), few)) return few;
  // Without a precision, to_chars gives the shortest round-trip digits: "-1.2345e+20".
  std::array<char, 32> buffer{};
  const auto end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), finite, std::chars_format::scientific).ptr;
  const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  ShortestDecimal out;
  std::size_t i = 0;
  if (text[i] == '-') {
    out.negative = true;
    ++i;
  }
  for (; text[i] != 'e'; ++i) {
    if (text[i] != '.') out.digits[static_cast<std::size_t>(out.count++)] = text[i];
  }
  const auto exponent = text.substr(i + 1);
  std::from_chars(exponent.data() + (exponent.front() == '+' ? 1 : 0), exponent.data() + exponent.size(), out.exponent);
  return out;
}

void append_plain(std::string& out, const ShortestDecimal& decimal) {
  const std::string_view digits(decimal.digits.data(), static_cast<std::size_t>(decimal.count));
  if (decimal.negative) out += '-';
  if (decimal.exponent < 0) {
    out.append("0.").append(static_cast<std::size_t>(-decimal.exponent - 1), '0').append(digits);
    return;
  }
  const auto whole = static_cast<std::size_t>(decimal.exponent) + 1;
  if (digits.size() <= whole) {
    out.append(digits).append(whole - digits.size(), '0');
  } else {
    out.append(digits.substr(0, whole)).append(".").append(digits.substr(whole));
  }
}

std::string decimal_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  append_plain(out, shortest_decimal(value));
  return out;
}

}  // namespace zel

#pragma once
// Decimal forms of doubles, both built on the shortest digits that read back as the same double.

#include <array>
#include <string>

namespace zel {

// value = (negative ? -1 : 1) * d1.d2...dn * 10^exponent, with no trailing zero among the
// digits (zero is the single digit '0', exponent 0).
struct ShortestDecimal {
  bool negative = false;
  std::array<char, 17> digits{};
  int count = 0;
  int exponent = 0;
};

// Only for finite values.
ShortestDecimal shortest_decimal(double finite);

// Appends the digits laid out without an exponent, the point only where a fraction needs it.
void append_plain(std::string& out, const ShortestDecimal& decimal);

// The plain form of activity and message texts: never an exponent, no ".0" for whole values
// ("12000", "12500.5", "0.0000001", "1000000000000000000000", "-0"). Values that should never
// reach a text come out as "NaN", "inf" and "-inf".
std::string decimal_text(double value);

}  // namespace zel

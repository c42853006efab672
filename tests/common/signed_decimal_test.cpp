/*
 * Checks that a whole text is read as a signed 64-bit integer or refused, with no partial result.
 */
#include <gtest/gtest.h>

#include <limits>

#include "common/signed_decimal.hpp"

namespace zel {
namespace {

TEST(SignedDecimal, ReadsASignAndDigitsOnlyWithinSixtyFourBits) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  // The negative range reaches one further than the positive: -9223372036854775808 is read, while
  // the same digits without the sign are refused. Leading zeros are harmless, and a sign needs at
  // least one digit after it. Spaces, points, exponents and digits outside ASCII are refused.
  const std::vector<Case> cases = {
      {"7", 7},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"-0", 0},
      {"+0", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"+9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"-+1", std::nullopt},
      {"--1", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"abc", std::nullopt},
      {"\xd9\xa7", std::nullopt},  // ARABIC-INDIC DIGIT SEVEN
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_signed_decimal(c.text), c.expected);
  }
}

}  // namespace
}  // namespace zel

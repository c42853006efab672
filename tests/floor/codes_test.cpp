/*
 * Draws random numbers and table codes many times over, checking that numbers stay below their
 * bound and that codes keep their full width.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/random.hpp"
#include "tables/codes.hpp"

namespace zel {
namespace {

TEST(RandomBelow, EveryDrawIsInRangeAndSmallRangesAreCovered) {
  struct Case {
    std::uint32_t bound;
    bool covered;  // every value shows up in the draws
  };
  // With bound 10, the chance that a given value is missing from 2000 uniform draws is 0.9^2000,
  // practically nil. From 10'000 up, 2000 draws cannot cover the range, so only the bound is
  // checked.
  const Case cases[] = {
      {1, true},           {2, true}, {3, true}, {10, true}, {10'000, false}, {1'000'000, false}, {0x8000'0001, false},
      {0xFFFF'FFFF, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bound);
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
      const auto n = random_below(c.bound);
      ASSERT_LT(n, c.bound);
      seen.insert(n);
    }
    if (c.covered) {
      EXPECT_EQ(seen.size(), c.bound);
    }
  }
  EXPECT_THROW(random_below(0), std::invalid_argument);
}

TEST(TableCodes, CodesHaveTheirDigitsLeadingZerosIncluded) {
  struct Case {
    std::string (*draw)();
    std::regex form;
  };
  const Case cases[] = {{tables::random_six_digit_code, std::regex("[0-9]{6}")},
                        {tables::random_four_digit_code, std::regex("[0-9]{4}")}};
  for (const auto& c : cases) {
    bool leading_zero = false;
    for (int i = 0; i < 3000; ++i) {
      const auto code = c.draw();
      ASSERT_TRUE(std::regex_match(code, c.form)) << code;
      // About one uniform code in ten starts with 0, some 300 out of 3000, so finding none would
      // mean that zeros are lost.
      leading_zero = leading_zero || code.front() == '0';
    }
    EXPECT_TRUE(leading_zero);
  }
}

}  // namespace
}  // namespace zel

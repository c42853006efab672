/*
 * Checks plan_validation alone, on lines built in memory. It takes the lines and a percentage
 * threshold, and returns the items lacking a reason, the adjustments to make and the texts of the
 * large differences. A line that lacks a reason leaves the other two lists empty, so cases about
 * adjustments give a reason or stay within a thousandth.
 */
#include <gtest/gtest.h>

#include "inventory/validation.hpp"

namespace zel::inventory {
namespace {

// Lines share the same ids, name and unit unless a test overrides them. An absent count means the
// line was not counted, which differs from a count of 0.
Line line(double theoretical, std::optional<double> counted, std::optional<std::string> reason = {},
          std::optional<double> price = {}) {
  return {.id = "line",
          .stock_item_id = "item",
          .theoretical_quantity = theoretical,
          .counted_quantity = counted,
          .reason = std::move(reason),
          .item = CountedItem{.name = "Farine", .unit = "kg", .purchase_price = price}};
}

TEST(ValidationPlan, AReasonIsNeededPastAThousandthAndBlanksAreNoReason) {
  struct Case {
    std::string name;
    Line line;
    bool blocks;
  };
  // The tolerance includes a thousandth itself and applies in both directions. The no-break space
  // (U+00A0) counts as blank, like the space and the tab.
  const std::vector<Case> cases = {
      {"half a thousandth", line(10, 10.0005), false}, {"exactly a thousandth", line(10, 10.001), false},
      {"two, no reason", line(10, 12), true},          {"two, blanks", line(10, 8, " \t\u00a0"), true},
      {"two, empty", line(10, 8, ""), true},           {"two, a reason", line(10, 8, " casse "), false},
      {"not counted", line(10, std::nullopt), false},  {"a shortage past a thousandth", line(0, -0.002), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_validation({c.line}, 10);
    EXPECT_EQ(plan.lacking_reason.size(), c.blocks ? 1u : 0u);
    if (c.blocks) {
      EXPECT_TRUE(plan.adjustments.empty());
    }
  }
}

TEST(ValidationPlan, EveryNonZeroDifferenceIsAnAdjustmentToTheCountedLevel) {
  struct Case {
    std::string name;
    Line line;
    bool adjusted;
    double value;
    std::string reason;
  };
  // The value is (counted - expected) x price: (12 - 10) x 2.5 = 5 and (0 - 5) x 3 = -15, or 0
  // without a price. The default text replaces an absent reason but not a blank one.
  const std::vector<Case> cases = {
      {"surplus", line(10, 12, "livraison", 2.5), true, 5, "livraison"},
      {"shortage", line(5, 0, "casse", 3), true, -15, "casse"},
      {"no price", line(5, 4, "vol"), true, 0, "vol"},
      {"tiny, no reason", line(5, 5.0005), true, 0, "Ajustement inventaire"},
      {"blank reason kept as stored", line(5, 5.0005, "  "), true, 0, "  "},
      {"no difference", line(5, 5, "x", 2), false, 0, ""},
      {"not counted", line(5, std::nullopt, {}, 2), false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_validation({c.line}, 10);
    // Has to stop here on a mismatch, as the first adjustment is read below.
    ASSERT_EQ(plan.adjustments.size(), c.adjusted ? 1u : 0u);
    if (!c.adjusted) continue;
    EXPECT_EQ(plan.adjustments[0].new_level, *c.line.counted_quantity);
    EXPECT_DOUBLE_EQ(plan.adjustments[0].value_difference, c.value);
    EXPECT_EQ(plan.adjustments[0].reason, c.reason);
  }
}

TEST(ValidationPlan, LargeDifferencesAreMeasuredAgainstTheExpectedQuantity) {
  struct Case {
    std::string name;
    double theoretical;
    double counted;
    double threshold;
    std::optional<std::string> description;
  };
  // The percentage is the size of the difference over the size of the expected quantity, and
  // reaching the threshold is enough: 4 / 40 is 10%, 3.99 / 40 is 9.975%. With nothing expected
  // the base is 1, so 0.2 gives 20% and 0.05 gives 5%. Rounding affects the text alone: 0.0004 is
  // listed as +0.0.
  const std::vector<Case> cases = {
      {"ten percent at ten", 40, 36, 10, "Farine (-4.0 kg)"},
      {"just under", 40, 36.01, 10, std::nullopt},
      {"nothing expected: base 1", 0, 0.2, 10, "Farine (+0.2 kg)"},
      {"nothing expected, small", 0, 0.05, 10, std::nullopt},
      {"a thousandth expected: base 1", 0.001, 0.201, 10, "Farine (+0.2 kg)"},
      {"negative expected", -20, -17.5, 10, "Farine (+2.5 kg)"},
      {"threshold zero lists the tiniest", 100, 100.0004, 0, "Farine (+0.0 kg)"},
      {"rounded to one decimal", 10, 7.46, 10, "Farine (-2.5 kg)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reason keeps these lines from blocking, which would empty the list under test.
    const auto plan = plan_validation({line(c.theoretical, c.counted, "compte")}, c.threshold);
    ASSERT_EQ(plan.adjustments.size(), 1u);
    if (c.description) {
      EXPECT_EQ(plan.large_differences, std::vector<std::string>{*c.description});
    } else {
      EXPECT_TRUE(plan.large_differences.empty());
    }
  }
}

TEST(ValidationPlan, LinesKeepTheirOrderAndOneMissingReasonStopsEverything) {
  auto first = line(10, 2, "a");
  first.item->name = "Sel";
  auto second = line(10, 20, "b");
  second.item->name = "Riz";
  second.item->unit = "g";
  auto plan = plan_validation({first, second}, 10);
  EXPECT_EQ(plan.large_differences, (std::vector<std::string>{"Sel (-8.0 kg)", "Riz (+10.0 g)"}));

  // Blocking lines are reported by stock item id in the order given, and the two valid lines
  // around them are dropped from the plan as well.
  auto blocking = line(1, 3);
  blocking.stock_item_id = "sucre";
  auto also = line(1, 0, " ");
  also.stock_item_id = "cafe";
  plan = plan_validation({first, blocking, second, also}, 10);
  EXPECT_EQ(plan.lacking_reason, (std::vector<std::string>{"sucre", "cafe"}));
  EXPECT_TRUE(plan.adjustments.empty());
  EXPECT_TRUE(plan.large_differences.empty());
}

}  // namespace
}  // namespace zel::inventory

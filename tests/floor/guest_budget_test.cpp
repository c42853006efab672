/*
 * Checks the arithmetic of a per-table byte budget: a reservation holds a guess or is refused,
 * paying replaces the guess with the real cost, and what was spent drains with time. Instants are
 * built from offsets, so minutes pass without waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "support/together.hpp"
#include "tables/guest_budget.hpp"

namespace zel::tables {
namespace {

using std::chrono::milliseconds;

constexpr BudgetFigures kFigures{.burst_bytes = 6000, .bytes_per_minute = 600};

Instant at(milliseconds offset) { return Instant{} + offset; }

TEST(GuestBudget, ATableSpendsItsBurstThenGetsItsRateBackInSmallSteps) {
  GuestBudget budget(kFigures);
  budget.reserve("t1", 6000, at(milliseconds(0)))->pay(6000, at(milliseconds(0)));
  EXPECT_FALSE(budget.reserve("t1", 1, at(milliseconds(0))));
  EXPECT_TRUE(budget.reserve("t2", 6000, at(milliseconds(0))));

  // Asked every 50 ms, each step drains less than a byte: a minute still gives 600 back.
  for (int step = 1; step < 1200; ++step) EXPECT_FALSE(budget.reserve("t1", 601, at(milliseconds(50 * step))));
  // 600 bytes a minute is half a byte per 50 ms step; rounding each step down would leave nothing
  // here.
  EXPECT_TRUE(budget.reserve("t1", 600, at(milliseconds(60'000))));
}

TEST(GuestBudget, WritesInFlightHoldTheirGuessAndAnIdleTableTakesOneOfAnySize) {
  GuestBudget budget(kFigures);
  const auto now = at(milliseconds(0));
  auto first = budget.reserve("t1", 4000, now);
  ASSERT_TRUE(first);
  EXPECT_FALSE(budget.reserve("t1", 4000, now));
  first.reset();  // unpaid: given back
  auto second = budget.reserve("t1", 4000, now);
  ASSERT_TRUE(second);
  EXPECT_FALSE(budget.reserve("t1", 8000, now));

  // Costing more than its guess, a write leaves the table waiting until that has drained.
  second->pay(7000, now);
  // 7000 was paid and 10 bytes drain each second. After 90 s 6100 remain, still over the burst;
  // after 690 s 100 remain, so the table is not idle; after 700 s it is, and even 9000 is
  // admitted.
  EXPECT_FALSE(budget.reserve("t1", 1, at(milliseconds(90'000))));
  EXPECT_FALSE(budget.reserve("t1", 9000, at(milliseconds(690'000))));
  auto large = budget.reserve("t1", 9000, at(milliseconds(700'000)));
  ASSERT_TRUE(large);
  EXPECT_FALSE(budget.reserve("t1", 1, at(milliseconds(700'000))));
}

TEST(GuestBudget, ConcurrentWritesOfATableNeverPassItsBurst) {
  GuestBudget budget(kFigures);
  std::atomic<int> admitted = 0;
  test::start_together(16, [&](std::size_t) {
    for (int i = 0; i < 50; ++i) {
      if (auto charge = budget.reserve("t1", 100, at(milliseconds(0)))) {
        ++admitted;
        charge->pay(100, at(milliseconds(0)));
      }
    }
  });
  // Time stands still, so nothing drains: 6000 / 100 = 60 of the 800 tries.
  EXPECT_EQ(admitted, 60);
}

}  // namespace
}  // namespace zel::tables

/*
 * Checks that a source of log lines gets a fixed number per window, that lines beyond it are
 * counted, and that the count comes with the first line of the next window.
 */
#include <gtest/gtest.h>

#include "common/log_budget.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;

const Instant kBudgetStart = parse_rfc3339("2026-03-14T10:00:00Z").value();

TEST(LogBudget, EachSourceWritesItsLinesInAWindowAndTheNextOneSaysHowManyWereHeldBack) {
  LogBudget budget(2, 60s);
  const auto route = budget.source("POST /api/client/feedback");
  struct Step {
    const char* source;
    std::chrono::seconds at;
    bool write;
    std::uint64_t held_back;
  };
  // The window opened at 0 s ends at exactly 60 s, where the lines refused at 2 s and 59 s are
  // reported as 2. Reporting clears the count, so 61 s gives 0.
  const Step steps[] = {
      {"POST /api/client/feedback", 0s, true, 0},
      {"POST /api/client/feedback", 1s, true, 0},
      {"POST /api/client/feedback", 2s, false, 0},
      {"POST /api/client/feedback", 59s, false, 0},
      {"GET /api/orders", 59s, true, 0},  // a source of its own
      {"POST /api/client/feedback", 60s, true, 2},
      {"POST /api/client/feedback", 61s, true, 0},
      {"POST /api/client/feedback", 62s, false, 0},
      {"POST /api/client/feedback", 10s, true, 1},  // a clock set back starts a window
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << step.source << " at " << step.at.count() << " s");
    const auto turn = budget.take(step.source, kBudgetStart + step.at);
    EXPECT_EQ(turn.write, step.write);
    EXPECT_EQ(turn.held_back, step.held_back);
  }
  // Comparing addresses, not contents, shows that the later calls did not store the name again.
  EXPECT_EQ(budget.source("POST /api/client/feedback").data(), route.data()) << "one text per source";
}

}  // namespace
}  // namespace zel

#include <gtest/gtest.h>

#include <string>

#include "orders/status.hpp"

namespace zel::orders {
namespace {

// Every pair of statuses: a row per current status, a column per target, in code order
// (draft, sent, kitchen_accepted, preparing, ready, served, bill_requested, paid, cancelled).
TEST(CanTransition, FollowsTheGraphForAllEightyOnePairs) {
  const char* const allowed[9] = {
      ".x......x",  // draft
      "..x.....x",  // sent
      "...x....x",  // kitchen_accepted
      "....x...x",  // preparing
      ".....x..x",  // ready
      "......xxx",  // served
      ".......xx",  // bill_requested
      ".........",  // paid
      ".........",  // cancelled
  };
  for (std::size_t from = 0; from < 9; ++from) {
    for (std::size_t to = 0; to < 9; ++to) {
      const auto f = kAllStatuses[from];
      const auto t = kAllStatuses[to];
      SCOPED_TRACE(std::string(status_text(f)) + " -> " + std::string(status_text(t)));
      EXPECT_EQ(can_transition(f, t), allowed[from][to] == 'x');
    }
  }
}

}  // namespace
}  // namespace zel::orders

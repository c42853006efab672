#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orders/status.hpp"
#include "support/sql_list.hpp"

namespace zel::orders {
namespace {

using test::words_of;

// Each list against the statuses it names, marked in code order (draft, sent, kitchen_accepted,
// preparing, ready, served, bill_requested, paid, cancelled): a misspelt word would match no row.
TEST(OrderStatusLists, NameTheStatusesTheyStandFor) {
  struct Case {
    const char* name;
    const char* list;
    const char* marks;
  };
  const Case cases[] = {
      {"closed", ZEL_ORDER_CLOSED_STATUSES, ".......xx"},   {"open", ZEL_ORDER_OPEN_STATUSES, "xxxxxxx.."},
      {"active", ZEL_ORDER_ACTIVE_STATUSES, ".xxxxxx.."},   {"kitchen", ZEL_ORDER_KITCHEN_STATUSES, ".xxxx...."},
      {"cooking", ZEL_ORDER_COOKING_STATUSES, ".xxx....."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < 9; ++i) {
      if (c.marks[i] == 'x') expected.emplace_back(status_text(kAllStatuses[i]));
    }
    EXPECT_EQ(words_of(c.list), expected);
  }
  const auto closed = words_of(ZEL_ORDER_CLOSED_STATUSES);
  for (const auto status : kAllStatuses) {
    EXPECT_EQ(std::find(closed.begin(), closed.end(), status_text(status)) == closed.end(), is_open(status))
        << status_text(status);
  }
}

}  // namespace
}  // namespace zel::orders

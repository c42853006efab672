#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "orders/status.hpp"

namespace zel::orders {
namespace {

// The words of an SQL list, in their order.
std::vector<std::string> words_of(const std::string& list) {
  static const std::regex word("'([^']*)'");
  std::vector<std::string> words;
  for (std::sregex_iterator it(list.begin(), list.end(), word), end; it != end; ++it) words.push_back((*it)[1]);
  return words;
}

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

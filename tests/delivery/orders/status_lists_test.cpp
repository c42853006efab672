#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "delivery/ticket.hpp"
#include "support/sql_list.hpp"

namespace zel::delivery {
namespace {

constexpr std::array<std::string_view, 6> kTicketStatuses = {kTicketWaiting,   kTicketAssigned, kTicketOut,
                                                             kTicketDelivered, kTicketFailed,   kTicketCancelled};

// Each list against the statuses it names, marked in the order above (waiting, assigned, out,
// delivered, failed, cancelled): a misspelt word would match no row.
TEST(DeliveryStatusLists, NameTheStatusesTheyStandFor) {
  struct Case {
    const char* name;
    const char* list;
    const char* marks;
  };
  const Case cases[] = {
      {"closed", ZEL_DELIVERY_CLOSED_STATUSES, "...xxx"},
      {"open", ZEL_DELIVERY_OPEN_STATUSES, "xxx..."},
      {"with driver", ZEL_DELIVERY_WITH_DRIVER_STATUSES, ".xx..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::words_of(c.list), test::marked(kTicketStatuses, c.marks));
  }
  const auto closed = test::words_of(ZEL_DELIVERY_CLOSED_STATUSES);
  for (const auto status : kTicketStatuses) {
    EXPECT_EQ(std::find(closed.begin(), closed.end(), status) != closed.end(), is_closed_ticket(status)) << status;
  }
}

}  // namespace
}  // namespace zel::delivery

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "api/reservations/status.hpp"
#include "support/sql_list.hpp"

namespace zel::api {
namespace {

using namespace reservation_status;

constexpr std::array<std::string_view, 8> kStatuses = {kPending,   kConfirmed, kArrived, kSeated,
                                                       kCompleted, kCancelled, kNoShow,  kPostponed};

// Each list against the statuses it names, marked in the order above (pending, confirmed,
// arrived, seated, completed, cancelled, no show, postponed): a misspelt word would match no row.
TEST(ReservationStatusLists, NameTheStatusesTheyStandFor) {
  struct Case {
    const char* name;
    const char* list;
    const char* marks;
  };
  const Case cases[] = {
      {"holding", ZEL_RESERVATION_HOLDING_STATUSES, "xxx....."},
      {"expected", ZEL_RESERVATION_EXPECTED_STATUSES, "xx......"},
      {"ended", ZEL_RESERVATION_ENDED_STATUSES, "....xxx."},
      {"called off", ZEL_RESERVATION_CALLED_OFF_STATUSES, ".....xx."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::words_of(c.list), test::marked(kStatuses, c.marks));
  }
}

}  // namespace
}  // namespace zel::api

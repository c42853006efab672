#include <gtest/gtest.h>

#include "alerts/status.hpp"
#include "support/sql_list.hpp"

namespace zel::alerts {
namespace {

// A misspelt word would match no alert: the checks would raise the same alert again and again.
TEST(AlertStatusLists, TheOpenListNamesTheUnreadAndReadStatuses) {
  EXPECT_EQ(test::words_of(ZEL_ALERT_OPEN_STATUSES), test::marked(kAlertStatuses, "xx."));
}

}  // namespace
}  // namespace zel::alerts

/*
 * Checks with a hand-moved clock and a counting lookup that the address is cached for one period,
 * then looked up again.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/network.hpp"

namespace zel::platform {
namespace {

using namespace std::chrono_literals;

TEST(RecentLanAddress, AsksTheSystemAgainOnlyOnceThePeriodHasPassed) {
  int lookups = 0;
  RecentLanAddress::Clock::time_point now{};
  RecentLanAddress address([&] { return "192.168.1." + std::to_string(++lookups); }, [&] { return now; });

  EXPECT_EQ(address.get(), "192.168.1.1");
  // One millisecond short of the period still answers from the cache; the next millisecond reaches
  // it exactly.
  now += RecentLanAddress::kPeriod - 1ms;
  EXPECT_EQ(address.get(), "192.168.1.1");
  now += 1ms;
  EXPECT_EQ(address.get(), "192.168.1.2");
  EXPECT_EQ(address.get(), "192.168.1.2");
  EXPECT_EQ(lookups, 2);
}

}  // namespace
}  // namespace zel::platform

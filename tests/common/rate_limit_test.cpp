/*
 * Checks a limiter that admits a number of events per key within a sliding window and keeps a
 * bounded table of keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/rate_limit.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;

const Instant kRateStart = parse_rfc3339("2026-03-14T10:00:00Z").value();

TEST(RateLimit, AKeyHasItsLimitInAnyWindowAndAnotherKeyItsOwn) {
  RateLimit limit(3, 60s);
  EXPECT_TRUE(limit.admit("a", kRateStart));
  EXPECT_TRUE(limit.admit("a", kRateStart + 20s));
  EXPECT_TRUE(limit.admit("a", kRateStart + 40s));
  // The window slides with each call: at 60 s the event of 0 s has just expired, while at 79 s
  // those of 20 s, 40 s and 60 s still fill the limit.
  EXPECT_FALSE(limit.admit("a", kRateStart + 59s));
  EXPECT_TRUE(limit.admit("b", kRateStart + 59s));
  EXPECT_TRUE(limit.admit("a", kRateStart + 60s)) << "the first event has left the window";
  EXPECT_FALSE(limit.admit("a", kRateStart + 79s)) << "a refusal is not counted, the events of 20 s and 40 s are";
  EXPECT_TRUE(limit.admit("a", kRateStart + 80s));
}

TEST(RateLimit, AFullTableMakesRoomForANewKeyWithTheOneHeardFromLongestAgo) {
  RateLimit limit(1, 60s);
  for (std::size_t i = 0; i < RateLimit::kMaxKeys; ++i) ASSERT_TRUE(limit.admit(std::to_string(i), kRateStart));
  EXPECT_FALSE(limit.admit("0", kRateStart + 1s)) << "refused, and heard from again";
  EXPECT_TRUE(limit.admit("new", kRateStart + 2s));
  EXPECT_FALSE(limit.admit("new", kRateStart + 3s)) << "the newcomer is counted like any key";
  // Taking "1" back needs room again, and "0" must survive that too.
  EXPECT_TRUE(limit.admit("1", kRateStart + 4s)) << "the oldest key went, and its count with it";
  EXPECT_FALSE(limit.admit("0", kRateStart + 5s)) << "a key heard from lately keeps its count";
}

}  // namespace
}  // namespace zel

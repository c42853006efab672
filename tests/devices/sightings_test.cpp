/*
 * Floods the in-memory sightings with 20,000 new user agents at one moment and checks that what
 * they hold is bounded in bytes, while a device already held can still be renewed. Taking the
 * batch hands over the held devices with the number of refusals, and makes room for new ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/clock.hpp"
#include "devices/sightings.hpp"

namespace zel::test {
namespace {

using namespace std::chrono_literals;

devices::SeenDevice peer(int n, std::size_t agent_bytes) {
  // The number comes first so that padding keeps the agents distinct: peer(12, 6) gives 12-aaa.
  auto agent = std::to_string(n) + "-";
  agent.resize(agent_bytes, 'a');
  return {.ip_address = "10.0.0.1", .user_agent = agent, .user_id = std::nullopt};
}

TEST(Sightings, AFloodOfNewAgentsIsBoundedAndKnownDevicesStillRenew) {
  devices::Sightings sightings;
  const auto at = parse_rfc3339("2026-03-14T10:00:00Z").value();
  ASSERT_TRUE(sightings.note(peer(0, 100), at));
  int refused = 0;
  for (int n = 1; n <= 20'000; ++n) refused += sightings.note(peer(n, 4096), at) ? 0 : 1;
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(
      sightings.note({.ip_address = "10.0.0.1", .user_agent = peer(0, 100).user_agent, .user_id = "u1"}, at + 1s));

  auto batch = sightings.take();
  EXPECT_EQ(batch.refused, static_cast<std::size_t>(refused));
  std::size_t held = 0;
  for (const auto& s : batch.sightings) {
    held += s.device.user_agent.size();
    if (s.device.user_agent == peer(0, 100).user_agent) {
      EXPECT_EQ(s.last_at, at + 1s);
      EXPECT_EQ(s.device.user_id, "u1");
    }
  }
  EXPECT_LE(held, 16 * devices::kPendingBytesPerShard);
  // Peer 0 and the 20,000 others make 20,001; renewing peer 0 adds no entry.
  EXPECT_EQ(batch.sightings.size() + static_cast<std::size_t>(refused), 20'001u);

  EXPECT_TRUE(sightings.note(peer(20'001, 4096), at));  // room again after a write
  EXPECT_EQ(sightings.take().sightings.size(), 1u);
}

}  // namespace
}  // namespace zel::test

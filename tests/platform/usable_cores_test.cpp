/*
 * Checks how many cores the process may use, from the text of a CPU quota, from a tree of cgroup
 * folders built in a temporary place, and from the affinity mask of the running thread.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <fstream>
#include <thread>

#include "platform/usable_cores.hpp"
#include "support/temp_dir.hpp"

namespace zel::platform {
namespace {

TEST(UsableCores, QuotaTextsGiveWholeCoresRoundedUp) {
  // A text is a quota and a period: 150000 / 100000 is 1.5 and gives 2, and 50000 / 100000 gives
  // 1. "max", a zero, a missing period or stray characters give no quota at all.
  const struct {
    const char* text;
    std::optional<std::size_t> cores;
  } cases[] = {
      {"200000 100000\n", 2},         {"150000 100000", 2},     {"50000 100000", 1},        {"400000 100000", 4},
      {"max 100000\n", std::nullopt}, {"", std::nullopt},       {"0 100000", std::nullopt}, {"100000 0", std::nullopt},
      {"12x 100000", std::nullopt},   {"100000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(quota_cores(c.text), c.cores) << '"' << c.text << '"';
}

TEST(UsableCores, TheSmallestQuotaOfTheGroupAndItsParentsCounts) {
  test::TempDir root;
  std::filesystem::create_directories(root.path() / "system.slice/app.service");
  std::ofstream(root.path() / "system.slice/cpu.max") << "300000 100000\n";
  std::ofstream(root.path() / "system.slice/app.service/cpu.max") << "max 100000\n";
  // The "0::" line names the unified group, as a path below the root. The group itself has no
  // limit here, so its parent's 3 cores count.
  const std::string cgroup = "1:cpu:/\n0::/system.slice/app.service\n";
  EXPECT_EQ(cgroup_quota_cores(root.path(), cgroup), 3u);

  std::ofstream(root.path() / "system.slice/app.service/cpu.max") << "150000 100000\n";
  EXPECT_EQ(cgroup_quota_cores(root.path(), cgroup), 2u);

  EXPECT_EQ(cgroup_quota_cores(root.path(), "0::/\n"), std::nullopt);
  // cgroup v1 alone: no unified group, no quota read.
  EXPECT_EQ(cgroup_quota_cores(root.path(), "1:cpu:/system.slice\n"), std::nullopt);
}

TEST(UsableCores, FollowTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_LE(usable_cores(), static_cast<std::size_t>(CPU_COUNT(&before)));
  EXPECT_GE(usable_cores(), 1u);
  // On a thread of its own, so that the test's thread keeps its mask.
  std::size_t on_one_core = 0;
  // A pid of 0 means the calling thread. The result stays 0 if the mask cannot be set, which fails
  // the check after the join.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &before)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (::sched_setaffinity(0, sizeof one, &one) == 0) on_one_core = usable_cores();
  }).join();
  EXPECT_EQ(on_one_core, 1u);
}

}  // namespace
}  // namespace zel::platform

/*
 * Checks that the identifier of an installation is created once in its folder, then read back
 * unchanged, even when several threads ask first together.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "platform/installation_id.hpp"
#include "support/temp_dir.hpp"

namespace zel::platform {
namespace {

TEST(InstallationId, IsMadeOnceAndKeptPrivately) {
  test::TempDir dir;
  const auto id = get_machine_id(dir.path());
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(get_machine_id(dir.path()), id);
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "installation_id").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  test::TempDir other;
  EXPECT_NE(get_machine_id(other.path()), id);
}

TEST(InstallationId, ConcurrentFirstCallsAgree) {
  test::TempDir dir;
  std::vector<std::string> seen(16);
  std::vector<std::thread> threads;
  // The vector already has its 16 slots, so no thread's reference is moved while it writes its
  // own. The joins must come before the slots are read.
  for (auto& slot : seen) threads.emplace_back([&] { slot = get_machine_id(dir.path()); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(InstallationId, UnusableStoreIsADescribedFailure) {
  test::TempDir dir;
  // Opening and closing the stream leaves an empty file. It must be reported as an error, not
  // silently replaced by a new identifier.
  std::ofstream(dir.path() / "installation_id").close();
  EXPECT_THROW(get_machine_id(dir.path()), std::runtime_error);
  EXPECT_THROW(get_machine_id(dir.path() / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace zel::platform

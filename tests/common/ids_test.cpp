#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/ids.hpp"

namespace zel {
namespace {

// Ids are cut from a thread's batch of random bytes: none may come out twice, in one batch,
// across batches or across threads, and each is a version 4 UUID.
TEST(NewId, NeverRepeatsAcrossBatchesAndThreadsAndIsAVersion4Uuid) {
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  std::vector<std::string> other;
  std::thread([&] {
    for (int i = 0; i < 100; ++i) other.push_back(new_id());
  }).join();
  for (int i = 0; i < 100; ++i) other.push_back(new_id());
  for (const auto& id : other) {
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

}  // namespace
}  // namespace zel

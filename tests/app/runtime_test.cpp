#include <gtest/gtest.h>

#include "app/runtime.hpp"

namespace zel {
namespace {

// An idle program holds only its I/O threads: every pool waits for its first work.
TEST(Runtime, PoolsStartWithoutThreadsAndKeepTheirSizes) {
  const auto sizes = Runtime::for_this_machine();
  Runtime runtime(sizes);
  const auto pools = runtime.pools();
  const struct {
    http::WorkPool& pool;
    std::size_t size;
  } cases[] = {{pools.write, sizes.write + sizes.light_writes},
               {pools.read, sizes.read},
               {pools.blocking, sizes.blocking},
               {pools.hashing, sizes.hashing},
               {pools.printing, sizes.printing}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.pool.started_threads(), 0u);
    EXPECT_EQ(c.pool.max_threads(), c.size);
  }
  EXPECT_EQ(&pools.blocking, &runtime.blocking());
}

}  // namespace
}  // namespace zel

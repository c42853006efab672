// The page caches' ceiling as the program runs: the engine configured as at start, its memory
// statistics off, so that only the caches' own sizes hold it.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <vector>

#include "db/page_cache.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "support/resident.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

constexpr std::int64_t kFillerMiB = 96;

// Each pooled connection reading the whole of a file larger than the ceiling would keep as much
// of it as its own cache holds.
TEST(MemoryCeiling, EveryCacheFilledStaysWithinTheBudget) {
  test::TestServer server;
  auto& pool = *server.state().pool;
  {
    db::write(pool, [](db::Database& db) {
      db::exec(db, "CREATE TABLE filler (id INTEGER PRIMARY KEY, bytes BLOB NOT NULL)");
      db::exec(db,
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
               "INSERT INTO filler (bytes) SELECT randomblob(3000) FROM n",
               kFillerMiB * 256);
    });
  }
  pool.checkpointer().wait_idle();
  const auto before = test::resident_bytes();

  std::vector<db::Connection> readers;
  for (std::size_t i = 0; i < pool.options().max_connections; ++i) {
    readers.push_back(pool.acquire());
    EXPECT_EQ(
        db::query_scalar<std::int64_t>(readers.back().db(), "SELECT count(*) FROM filler WHERE length(bytes) > 0"),
        kFillerMiB * 256);
  }
  // The statistics stay off, as configured at start: nothing else holds the caches together.
  EXPECT_EQ(sqlite3_memory_used(), 0);
  if (test::kResidentSizeTells) {
    // Beside the caches, each connection holds its schema and statements.
    EXPECT_LE(test::resident_bytes(),
              before + static_cast<std::size_t>(db::PageCacheBudget{}.total_bytes) + 16 * test::kMiB)
        << readers.size() << " readers";
  }
}

}  // namespace
}  // namespace zel

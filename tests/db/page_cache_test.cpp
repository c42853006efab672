#include <gtest/gtest.h>

#include <sqlite3.h>

#include <vector>

#include "db/page_cache.hpp"
#include "db/pool.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

class PageCache : public ::testing::Test {
 protected:
  // A pool on a file of about `megabytes` of rows of a page each, its log copied in.
  std::shared_ptr<Pool> pool_on(int megabytes) {
    auto pool = Pool::open({.file = dir.path() / "t.db", .max_connections = 4});
    auto tx = Transaction::write(*pool);
    exec(tx.db(), "CREATE TABLE rows (id INTEGER PRIMARY KEY, bytes BLOB NOT NULL)");
    exec(tx.db(),
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
         "INSERT INTO rows (bytes) SELECT randomblob(3000) FROM n",
         std::int64_t{megabytes} * 256);
    tx.commit();
    // The pool's own checkpointer may hold the log meanwhile, which would leave it busy.
    pool->checkpointer().wait_idle();
    auto c = pool->acquire();
    EXPECT_EQ(query_scalar<std::int64_t>(c.db(), "PRAGMA wal_checkpoint(TRUNCATE)"), 0) << "the log was busy";
    return Pool::open({.file = dir.path() / "t.db", .max_connections = 4});
  }
  static std::int64_t cache_bytes(Database& db) { return -query_scalar<std::int64_t>(db, "PRAGMA cache_size") * 1024; }
  test::TempDir dir;
};

TEST_F(PageCache, EachConnectionMayHoldTheFileUpToItsShare) {
  const PageCacheBudget budget;
  auto small = Pool::open({.file = dir.path() / "small.db"});
  EXPECT_GE(cache_bytes(small->acquire().db()), 2000 * 1024);  // never below the engine's default

  auto pool = pool_on(28);
  EXPECT_EQ(cache_bytes(pool->acquire().db()), budget.reader_bytes);
  auto tx = Transaction::write(*pool);
  EXPECT_EQ(cache_bytes(tx.db()), budget.writer_bytes);
  tx.commit();
}

TEST_F(PageCache, CachesTogetherStayWithinTheBudget) {
  const PageCacheBudget budget;
  auto pool = pool_on(28);
  // Three readers of the whole file at once would hold three times their share without it.
  std::vector<Connection> readers;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(pool->acquire());
    EXPECT_EQ(query_scalar<std::int64_t>(readers.back().db(), "SELECT count(*) FROM rows WHERE length(bytes) > 0"),
              28 * 256);
  }
  EXPECT_EQ(sqlite3_soft_heap_limit64(-1), budget.total_bytes);
  EXPECT_LE(sqlite3_memory_used(), budget.total_bytes + 8 * kMiB);
}

}  // namespace
}  // namespace zel::db

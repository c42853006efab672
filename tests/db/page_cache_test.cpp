/*
 * Checks how much page cache a pooled SQLite connection may hold, first as arithmetic on a budget,
 * then as the setting found on real connections. The fixture fills a database through one pool,
 * copies its log into the file and opens a second pool on it, whose connections are then asked for
 * their cache size.
 */
#include <gtest/gtest.h>

#include "db/page_cache.hpp"
#include "db/pool.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

class PageCache : public ::testing::Test {
 protected:
  // A pool on a file of about `megabytes` of rows of a page each, its log copied in.
  std::shared_ptr<Pool> pool_on(int megabytes) {
    auto pool = Pool::open({.file = dir.path() / "t.db", .max_connections = 4});
    write(*pool, [&](Database& db) {
      exec(db, "CREATE TABLE rows (id INTEGER PRIMARY KEY, bytes BLOB NOT NULL)");
      exec(db,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
           "INSERT INTO rows (bytes) SELECT randomblob(3000) FROM n",
           std::int64_t{megabytes} * 256);
    });
    // The pool's own checkpointer may hold the log meanwhile, which would leave it busy.
    pool->checkpointer().wait_idle();
    auto c = pool->acquire();
    EXPECT_EQ(query_scalar<std::int64_t>(c.db(), "PRAGMA wal_checkpoint(TRUNCATE)"), 0) << "the log was busy";
    return Pool::open({.file = dir.path() / "t.db", .max_connections = 4});
  }
  static std::int64_t cache_bytes(Database& db) { return -query_scalar<std::int64_t>(db, "PRAGMA cache_size") * 1024; }
  test::TempDir dir;
};

TEST(PageCacheShare, EachConnectionMayHoldTheFileUpToItsShareOfTheTotal) {
  const PageCacheBudget budget{.total_bytes = 64 * kMiB};
  struct Case {
    const char* name;
    std::uintmax_t file_bytes;
    std::size_t connections;
    std::int64_t cache_bytes;
  };
  // The lower bound wins: 64 MiB over 4 connections is 16 MiB each, but a 1 MiB file gets only
  // itself plus 8 MiB.
  const Case cases[] = {
      {"a small file: the file and room to grow", 1 * kMiB, 4, 9 * kMiB},
      {"a file past the share", 100 * kMiB, 4, 16 * kMiB},
      {"more connections, smaller shares", 100 * kMiB, 16, 4 * kMiB},
      {"no connection counted is one", 100 * kMiB, 0, 64 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_cache_bytes(c.file_bytes, c.connections, budget), c.cache_bytes);
  }
}

TEST_F(PageCache, EveryConnectionOfThePoolTakesItsShare) {
  const PageCacheBudget budget;
  // The file has to be large enough for the share to be the limit; a larger default total may need
  // more than 28 MiB here.
  auto pool = pool_on(28);
  // Four pooled connections and the writers' own.
  EXPECT_EQ(cache_bytes(pool->acquire().db()), budget.total_bytes / 5 / 1024 * 1024);
  write(*pool, [&](Database& db) { EXPECT_EQ(cache_bytes(db), budget.total_bytes / 5 / 1024 * 1024); });
}

}  // namespace
}  // namespace zel::db

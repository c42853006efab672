#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>

#include "db/pool.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "support/temp_dir.hpp"
#include "support/test_clock.hpp"

namespace zel::db {
namespace {

using namespace std::chrono_literals;

// A pool on a file that took no write at its start, on a clock the test moves.
class RefusedWrites : public ::testing::Test {
 protected:
  RefusedWrites() {
    Pool::open({.file = dir.path() / "t.db"})->acquire().db().exec("CREATE TABLE notes (text TEXT NOT NULL)");
    pool = Pool::open({.file = dir.path() / "t.db", .writable = false, .refusal = "disque plein", .clock = clock});
  }
  bool insert_goes_through() {
    try {
      write_statement(*pool, "INSERT INTO notes (text) VALUES ('x')");
      return true;
    } catch (const DbError& e) {
      EXPECT_TRUE(e.cannot_write()) << e.what();
      return false;
    }
  }

  test::TempDir dir;
  std::shared_ptr<test::FixedClock> clock = std::make_shared<test::FixedClock>(Instant{});
  std::shared_ptr<Pool> pool;
};

TEST_F(RefusedWrites, TheReadersReadOnlyAndTheWritesWaitForATryEveryThirtySeconds) {
  EXPECT_EQ(sqlite3_db_readonly(pool->acquire().db().getHandle(), "main"), 1);
  EXPECT_FALSE(insert_goes_through());
  clock->advance(29s);
  EXPECT_FALSE(insert_goes_through());
  clock->advance(1s);
  // The disk has room again: the try writes, and the writes are taken from then on.
  EXPECT_TRUE(insert_goes_through());
  EXPECT_TRUE(pool->writes().accepting());
  EXPECT_TRUE(insert_goes_through());
  // The readers opened read-only give way to ones that may write.
  EXPECT_EQ(sqlite3_db_readonly(pool->acquire().db().getHandle(), "main"), 0);
}

TEST_F(RefusedWrites, ATryThatWritesNothingLeavesTheNextWriteATry) {
  clock->advance(30s);
  write(*pool, [](Database& db) { EXPECT_EQ(query_scalar<std::int64_t>(db, "SELECT COUNT(*) FROM notes"), 0); });
  EXPECT_FALSE(pool->writes().accepting());
  EXPECT_TRUE(insert_goes_through());
}

}  // namespace
}  // namespace zel::db

/*
 * Checks that a connection's prepared statements are reused by their text, handed back reset and
 * unbound, and dropped once the cache is full. The fixture puts the rows 1, 2 and 3 in a table
 * through a pool's single connection. Tests then run the query helpers or take statements
 * directly, telling reuse from a new preparation by address and by cache size.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "db/pool.hpp"
#include "db/statement.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

class StatementCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exec(db(), "CREATE TABLE items (n INTEGER)");
    for (int n = 1; n <= 3; ++n) exec(db(), "INSERT INTO items VALUES (?)", n);
  }
  Database& db() { return connection.db(); }

  // Whether a statement of the connection is still stepping, holding its read snapshot.
  bool any_statement_running() {
    for (sqlite3_stmt* s = sqlite3_next_stmt(db().getHandle(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(db().getHandle(), s)) {
      if (sqlite3_stmt_busy(s) != 0) return true;
    }
    return false;
  }

  test::TempDir dir;
  // Members are destroyed in reverse order, so the connection goes before its pool, and the pool
  // before the directory of its file.
  std::shared_ptr<Pool> pool = Pool::open({.file = dir.path() / "t.db", .max_connections = 1});
  Connection connection = pool->acquire();
};

TEST_F(StatementCacheTest, TheHelpersPrepareEachTextOnceAndLeaveNothingRunningOrBound) {
  constexpr const char* kFirst = "SELECT n FROM items ORDER BY n";
  // The setup may have left statements in the cache, so only the growth is checked.
  const auto before = db().statements().size();
  const auto decode = column<std::int64_t>("n");
  // Stops after the first of three rows: the statement must still go back reset.
  EXPECT_EQ(query_optional(db(), kFirst, decode), 1);
  EXPECT_FALSE(any_statement_running());
  // The loan ends with this line; the pointer serves only to compare addresses.
  const SQLite::Statement* cached = &*db().statements().take(kFirst);
  EXPECT_EQ(query_all(db(), kFirst, decode), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(&*db().statements().take(kFirst), cached);
  EXPECT_EQ(db().statements().size(), before + 1);

  EXPECT_EQ(query_scalar<std::int64_t>(db(), "SELECT ?1 + 1", 41), 42);
  // Stepped with nothing bound, ?1 is NULL and so is the sum; a leftover 41 would give 42.
  auto unbound = db().statements().take("SELECT ?1 + 1");
  ASSERT_TRUE((*unbound).executeStep());
  EXPECT_TRUE((*unbound).getColumn(0).isNull());
}

TEST_F(StatementCacheTest, TheSameTextRunsAgainWhileItsStatementIsOnLoan) {
  constexpr const char* kCount = "SELECT COUNT(*) AS c FROM items WHERE n <= ?";
  // The decoder runs the same text while the outer statement is on its row: 2 rows up to 2, plus 1
  // row up to 1, gives 3.
  const auto totals = query_all(
      db(), kCount,
      [&](const Row& r) { return r.get<std::int64_t>("c") + query_scalar<std::int64_t>(db(), kCount, 1); }, 2);
  EXPECT_EQ(totals, (std::vector<std::int64_t>{3}));
  EXPECT_EQ(query_scalar<std::int64_t>(db(), kCount, 3), 3);
}

TEST_F(StatementCacheTest, TheLeastRecentlyUsedStatementIsFinalisedBeyondTheCapacity) {
  StatementCache cache(db(), 2);
  const SQLite::Statement* first = &*cache.take("SELECT 1");
  cache.take("SELECT 2");
  EXPECT_EQ(&*cache.take("SELECT 1"), first);  // now the most recent
  cache.take("SELECT 3");                      // evicts "SELECT 2"
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(&*cache.take("SELECT 1"), first);

  // Ten more distinct texts than the capacity, so the size must stop at the limit.
  for (int i = 0; i < static_cast<int>(Database::kCachedStatements) + 10; ++i) {
    query_scalar<std::int64_t>(db(), ("SELECT " + std::to_string(i)).c_str());
  }
  EXPECT_EQ(db().statements().size(), Database::kCachedStatements);
}

}  // namespace
}  // namespace zel::db

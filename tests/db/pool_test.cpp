/*
 * Runs the connection pool against real SQLite files: the settings its connections get, the
 * replacement of harmed ones, the rollback and serialising of writes, the count kept for watched
 * tables and the texts of errors. The fixture's counter table holds one row starting at 0, which
 * tests change and read back. A lent connection goes back when its handle leaves scope, so the
 * blocks around handles matter.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "db/pool.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

class PoolTest : public ::testing::Test {
 protected:
  // Can run again on the same file, as the broken connection test does: IF NOT EXISTS and OR
  // IGNORE keep the table and its row. The setup's own handle is given back on return, so a pool
  // of one connection still has it to lend.
  std::shared_ptr<Pool> open(std::size_t connections = 8, std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    auto pool = Pool::open({.file = dir.path() / "t.db", .max_connections = connections, .acquire_timeout = wait});
    auto c = pool->acquire();
    c.db().exec("CREATE TABLE IF NOT EXISTS counter (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)");
    c.db().exec("INSERT OR IGNORE INTO counter VALUES (1, 0)");
    return pool;
  }
  static std::int64_t count(Pool& pool) {
    auto c = pool.acquire();
    return query_scalar<std::int64_t>(c.db(), "SELECT n FROM counter WHERE id = 1");
  }
  test::TempDir dir;
};

TEST_F(PoolTest, ConnectionsUseWalAndEnforceForeignKeysWhenAsked) {
  auto pool = open();
  auto c = pool->acquire();
  EXPECT_EQ(query_scalar<std::string>(c.db(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_scalar<std::int64_t>(c.db(), "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_scalar<std::int64_t>(c.db(), "PRAGMA busy_timeout"), 5000);

  auto unchecked = Pool::open({.file = dir.path() / "t.db", .foreign_keys = false, .max_connections = 1});
  EXPECT_EQ(query_scalar<std::int64_t>(unchecked->acquire().db(), "PRAGMA foreign_keys"), 0);

  // Durability first: the synchronous level is the one a connection without settings has.
  SQLite::Database plain((dir.path() / "t.db").string(), SQLite::OPEN_READONLY);
  // Compared with a plain connection rather than a fixed number, since the default level is a
  // compile-time choice of the SQLite library.
  EXPECT_EQ(query_scalar<std::int64_t>(c.db(), "PRAGMA synchronous"),
            query_scalar<std::int64_t>(plain, "PRAGMA synchronous"));
}

TEST_F(PoolTest, ABrokenIdleConnectionIsReplacedBeforeItIsLent) {
  struct Case {
    const char* name;
    std::function<void(Database&)> harm;
    bool lent_again;
  };
  const std::vector<Case> cases = {
      {"healthy", [](Database&) {}, true},
      {"left inside a transaction", [](Database& db) { exec(db, "BEGIN IMMEDIATE"); }, false},
      {"refusing every statement",
       [](Database& db) {
         // SQLite asks the authorizer while it compiles a statement, so from here on new
         // statements fail to prepare although the handle stays open.
         sqlite3_set_authorizer(
             db.getHandle(), [](void*, int, const char*, const char*, const char*, const char*) { return SQLITE_DENY; },
             nullptr);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One connection at most: a broken one that stayed open would leave nothing to lend.
    auto pool = open(1, std::chrono::milliseconds(50));
    {
      auto lent = pool->acquire();
      // A temp table belongs to one connection and vanishes when it closes, so the marker tells
      // whether the same connection is lent again. It is made before the harm, which could refuse
      // it or leave it uncommitted.
      exec(lent.db(), "CREATE TEMP TABLE marker (x)");
      c.harm(lent.db());
    }
    auto next = pool->acquire();
    EXPECT_EQ(query_scalar<std::int64_t>(next.db(), "SELECT COUNT(*) FROM sqlite_temp_master WHERE name = 'marker'"),
              c.lent_again ? 1 : 0);
    // The counter's single row must change: a transaction still open on the broken connection
    // would hold the write lock and block this.
    EXPECT_EQ(exec(next.db(), "UPDATE counter SET n = n + 1"), 1);
  }
}

TEST_F(PoolTest, UncommittedTransactionIsRolledBack) {
  auto pool = open();
  EXPECT_THROW(db::write(*pool,
                         [](Database& db) {
                           exec(db, "UPDATE counter SET n = 42");
                           throw std::runtime_error("failure after the first statement");
                         }),
               std::runtime_error);
  EXPECT_EQ(count(*pool), 0);

  // A second write shows that the failed one left no transaction behind to block it.
  db::write_statement(*pool, "UPDATE counter SET n = 7");
  EXPECT_EQ(count(*pool), 7);
}

// What the callers' accounts cache rests on: the count moves once a change of a watched table
// is committed, whatever the connection, and never for a change undone or another table's.
TEST_F(PoolTest, TheWatchedCountMovesOnceAChangeOfAWatchedTableIsCommitted) {
  auto pool = Pool::open({.file = dir.path() / "w.db", .watched_tables = {"accounts", "dishes"}});
  exec(pool->acquire().db(), "CREATE TABLE accounts (id INTEGER PRIMARY KEY, active INTEGER NOT NULL)");
  // As for the users table, rows of another table refer to it: a delete of all its rows is then
  // made row by row, which the count sees.
  exec(pool->acquire().db(), "CREATE TABLE dishes (id INTEGER PRIMARY KEY)");
  exec(pool->acquire().db(), "CREATE TABLE notes (id INTEGER PRIMARY KEY, account_id INTEGER REFERENCES accounts(id))");
  EXPECT_TRUE(pool->watches("accounts"));
  EXPECT_FALSE(pool->watches("notes"));
  struct Case {
    const char* name;
    std::function<void(Pool&, std::uint64_t before)> write;
    std::uint64_t moves;
  };
  // The order matters, as the cases share one database: the first inserts the account that the
  // update and the delete then change. Without that row neither would change anything.
  const std::vector<Case> cases = {
      {"a write committed",
       [](Pool& p, std::uint64_t before) {
         db::write(p, [&](Database& db) {
           exec(db, "INSERT INTO accounts (active) VALUES (1)");
           // Not before its commit: a read begun now still finds the old rows.
           EXPECT_EQ(p.watched_changes("accounts"), before);
         });
       },
       1},
      {"a statement on a pooled connection",
       [](Pool& p, std::uint64_t) { exec(p.acquire().db(), "UPDATE accounts SET active = 0"); }, 1},
      {"a delete of every row", [](Pool& p, std::uint64_t) { exec(p.acquire().db(), "DELETE FROM accounts"); }, 1},
      {"another table's change",
       [](Pool& p, std::uint64_t) { exec(p.acquire().db(), "INSERT INTO notes DEFAULT VALUES"); }, 0},
      {"another watched table's change",
       [](Pool& p, std::uint64_t) { exec(p.acquire().db(), "INSERT INTO dishes DEFAULT VALUES"); }, 0},
      {"both watched tables in one write",
       [](Pool& p, std::uint64_t) {
         db::write(p, [](Database& db) {
           exec(db, "INSERT INTO dishes DEFAULT VALUES");
           exec(db, "INSERT INTO accounts (active) VALUES (1)");
         });
       },
       1},
      {"a write rolled back, then another table's",
       [](Pool& p, std::uint64_t) {
         db::write(p, [](Write& w) {
           exec(w.db(), "INSERT INTO accounts (active) VALUES (1)");
           w.roll_back();
         });
         // This commit follows the rollback to show that the undone accounts change is not carried
         // over and counted with the next commit.
         db::write_statement(p, "INSERT INTO notes DEFAULT VALUES");
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = pool->watched_changes("accounts");
    c.write(*pool, before);
    EXPECT_EQ(pool->watched_changes("accounts") - before, c.moves);
  }
}

TEST_F(PoolTest, ConcurrentReadModifyWriteLosesNothing) {
  auto pool = open();
  constexpr int kThreads = 8;
  constexpr int kIncrements = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIncrements; ++i) {
        // Read and update share one write, so no other thread's write falls between them. Apart,
        // two threads could both read 5 and both store 6, losing one increment; here 8 threads of
        // 40 must end at 320.
        db::write(*pool, [](Database& db) {
          const auto n = query_scalar<std::int64_t>(db, "SELECT n FROM counter WHERE id = 1");
          exec(db, "UPDATE counter SET n = ? WHERE id = 1", n + 1);
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(count(*pool), kThreads * kIncrements);
}

TEST_F(PoolTest, NestedWriteOnOneThreadIsRefusedNotDeadlocked) {
  auto pool = open();
  // The outer write cannot end before its callback returns, so an inner one waiting for it would
  // wait forever. The exception is caught inside the callback, which lets the outer write end
  // normally.
  db::write(*pool, [&](Database&) { EXPECT_THROW(db::write(*pool, [](Database&) {}), std::logic_error); });
}

TEST_F(PoolTest, WaitingForAConnectionEndsWithAnError) {
  auto pool = open(1, std::chrono::milliseconds(50));
  // Held to the end of the test, so the only connection never comes back and the second acquire
  // runs out its 50 ms.
  auto held = pool->acquire();
  try {
    pool->acquire();
    FAIL() << "a second connection was handed out";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "pool timed out while waiting for an open connection");
  }
}

TEST_F(PoolTest, EngineErrorsAndMissingRowsHaveTheClientTexts) {
  auto pool = open();
  auto c = pool->acquire();
  try {
    // Row 1 already exists from open(). The expected 1555 is SQLite's extended code for a primary
    // key conflict: 19 for a constraint, plus 6 * 256.
    exec(c.db(), "INSERT INTO counter VALUES (1, 0)");
    FAIL();
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "error returned from database: (code: 1555) UNIQUE constraint failed: counter.id");
  }
  try {
    query_one(c.db(), "SELECT n FROM counter WHERE id = 2", column<std::int64_t>("n"));
    FAIL();
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "no rows returned by a query that expected to return at least one row");
  }
}

}  // namespace
}  // namespace zel::db

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "db/pool.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

class CommitGroupTest : public ::testing::Test {
 protected:
  std::shared_ptr<Pool> open(std::size_t connections = 8, std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    pool = Pool::open({.file = dir.path() / "t.db", .max_connections = connections, .acquire_timeout = wait});
    auto c = pool->acquire();
    c.db().exec("CREATE TABLE rows (id INTEGER PRIMARY KEY, writer INTEGER NOT NULL)");
    return pool;
  }

  std::int64_t rows_of(int writer) {
    auto c = pool->acquire();
    return query_scalar<std::int64_t>(c.db(), "SELECT count(*) FROM rows WHERE writer = ?", writer);
  }
  std::int64_t rows() {
    auto c = pool->acquire();
    return query_scalar<std::int64_t>(c.db(), "SELECT count(*) FROM rows");
  }

  // Starts a thread per writer, each in line on the write lock before the next starts, behind
  // the write that the caller holds meanwhile.
  void line_up(int writers, const std::function<void(int)>& write) {
    for (int i = 0; i < writers; ++i) {
      threads.emplace_back([write, i] { write(i); });
      while (pool->write_lock().waiting() != static_cast<std::size_t>(i + 1)) std::this_thread::yield();
    }
  }
  void join() {
    for (auto& t : threads) t.join();
  }

  void insert(Transaction& tx, int writer) { exec(tx.db(), "INSERT INTO rows (writer) VALUES (?)", writer); }

  test::TempDir dir;
  std::shared_ptr<Pool> pool;
  std::vector<std::thread> threads;
};

constexpr int kHolder = -1;

TEST_F(CommitGroupTest, WritersInLineShareOneCommitAndReturnOnceItIsDone) {
  open();
  constexpr int kWriters = 5;
  std::atomic<int> read_back{0};
  const auto commits_before = pool->commits();
  {
    auto holder = Transaction::write(*pool);
    insert(holder, kHolder);
    line_up(kWriters, [&](int i) {
      auto tx = Transaction::write(*pool);
      insert(tx, i);
      tx.commit();
      // Committed when it returns: another connection reads it.
      if (rows_of(i) == 1) ++read_back;
    });
    holder.commit();
  }
  join();
  EXPECT_EQ(read_back, kWriters);
  EXPECT_EQ(rows(), kWriters + 1);
  EXPECT_EQ(pool->commits() - commits_before, 1u);
}

TEST_F(CommitGroupTest, AWriterThatFailsInAGroupUndoesItsOwnWritesAlone) {
  open();
  constexpr int kWriters = 5;
  constexpr int kFailing = 2;
  std::atomic<int> committed{0};
  {
    auto holder = Transaction::write(*pool);
    insert(holder, kHolder);
    line_up(kWriters, [&](int i) {
      try {
        auto tx = Transaction::write(*pool);
        insert(tx, i);
        if (i == kFailing) throw std::runtime_error("failed after its write");
        tx.commit();
        ++committed;
      } catch (const std::runtime_error&) {
      }
    });
    holder.commit();
  }
  join();
  EXPECT_EQ(committed, kWriters - 1);
  EXPECT_EQ(rows_of(kFailing), 0);
  EXPECT_EQ(rows(), kWriters);
}

// A failure that ends the whole transaction (a full disk, an I/O error) takes the writes merged
// before it along: their writers' commits fail instead of reporting them stored.
TEST_F(CommitGroupTest, AFailureThatEndsTheTransactionFailsTheCommitsMergedBeforeIt) {
  open();
  std::optional<std::int64_t> after_it;
  bool holder_failed = false;
  {
    auto holder = Transaction::write(*pool);
    insert(holder, kHolder);
    line_up(2, [&](int i) {
      try {
        auto tx = Transaction::write(*pool);
        insert(tx, i);
        if (i == 0) {
          exec(tx.db(), "ROLLBACK");
          throw std::runtime_error("the transaction ended");
        }
        tx.commit();
        after_it = rows_of(i);
      } catch (const std::runtime_error&) {
      }
    });
    try {
      holder.commit();
    } catch (const DbError&) {
      holder_failed = true;
    }
  }
  join();
  EXPECT_TRUE(holder_failed);
  EXPECT_EQ(rows_of(kHolder), 0);
  EXPECT_EQ(rows_of(0), 0);
  EXPECT_EQ(after_it, 1);
}

// A writer refused at its turn (a write before it found the disk full) still ends the group it
// was handed: the writes merged before it are committed, not failed with it.
TEST_F(CommitGroupTest, AWriterRefusedAtItsTurnStillCommitsTheGroupBeforeIt) {
  open();
  bool holder_committed = false;
  bool refused = false;
  {
    auto holder = Transaction::write(*pool);
    insert(holder, kHolder);
    line_up(2, [&](int i) {
      try {
        auto tx = Transaction::write(*pool);
        if (i == 0) {
          // Many rows in one statement: the disk's refusal undoes that statement alone.
          query_scalar<std::int64_t>(tx.db(), "PRAGMA max_page_count = 2");
          exec(tx.db(),
               "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 100000) "
               "INSERT INTO rows (writer) SELECT ? FROM n",
               i);
        }
        insert(tx, i);
        tx.commit();
      } catch (const DbError&) {
        if (i == 1) refused = true;
      }
    });
    try {
      holder.commit();
      holder_committed = true;
    } catch (const DbError&) {
    }
  }
  join();
  EXPECT_TRUE(refused);
  EXPECT_TRUE(holder_committed);
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(rows_of(kHolder), 1);
}

// A member waiting for its group may keep a pooled connection that the next writer needs: with
// none to spare, the group commits instead of waiting for that writer.
TEST_F(CommitGroupTest, AGroupDoesNotWaitForAWriterThatNeedsAConnectionItsMembersHold) {
  open(1, std::chrono::seconds(5));
  bool wrote = false;
  {
    auto holder = Transaction::write(*pool);
    insert(holder, kHolder);
    auto kept = pool->acquire();
    line_up(1, [&](int i) {
      try {
        auto tx = Transaction::write(*pool);
        auto reader = pool->acquire();
        insert(tx, i);
        tx.commit();
        wrote = true;
      } catch (const DbError&) {
      }
    });
    holder.commit();
  }
  join();
  EXPECT_TRUE(wrote);
  EXPECT_EQ(rows(), 2);
}

}  // namespace
}  // namespace zel::db

// What a write promises its caller: durable before it answers, announced in the order stored,
// and failed as a whole when the engine ends it.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

#include "db/pool.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "support/disk_faults.hpp"
#include "support/every_connection.hpp"
#include "support/full_disk.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

class WriteContract : public ::testing::Test {
 protected:
  void SetUp() override {
    test::DiskFaults::install();
    pool = Pool::open({.file = dir.path() / "t.db"});
    auto c = pool->acquire();
    c.db().exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
    c.db().exec("CREATE TABLE big (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
    c.db().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO big (body) SELECT printf('%.200c', 'x') FROM n");
  }

  std::int64_t notes() {
    auto c = pool->acquire();
    return query_scalar<std::int64_t>(c.db(), "SELECT count(*) FROM notes");
  }

  test::TempDir dir;
  std::shared_ptr<Pool> pool;
};

TEST_F(WriteContract, EveryConnectionSyncsEachCommitInFull) {
  test::for_each_connection(*pool, [](sqlite3* connection) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(connection, "PRAGMA synchronous", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 2) << "synchronous is not FULL";
    sqlite3_finalize(stmt);
  });
}

// A failure that ends the engine's transaction ends the write: a caller that catches it and goes
// on runs nothing more, commits nothing, announces nothing, and is failed with it; the disk's
// state is learnt.
struct EndingFailure {
  const char* name;
  void (*fail)(Database& db);  // runs a statement that the failure ends
  int code;                    // its primary result code
  bool refuses_writes;
};

void read_a_page_from_a_failing_disk(Database& db) {
  test::DiskFaults::Scoped fault(test::DiskFaults::Fault::Read, "");
  query_scalar<std::int64_t>(db, "SELECT sum(length(body)) FROM big");
}

// The same read, stepped a row at a time.
void step_rows_over_a_failing_disk(Database& db) {
  test::DiskFaults::Scoped fault(test::DiskFaults::Fault::Read, "");
  Rows rows(db, "SELECT body FROM big");
  while (rows.next()) {
  }
}

// A cache of two pages spills the row's pages into the log, which cannot grow.
void insert_onto_a_full_disk(Database& db) {
  exec(db, "PRAGMA cache_size = 2");
  test::FullDisk full;
  exec(db, "INSERT INTO notes (body) VALUES (printf('%.2000000c', 'y'))");
}

const EndingFailure kEndingFailures[] = {
    {"ReadOnAFailingDisk", &read_a_page_from_a_failing_disk, SQLITE_IOERR, false},
    {"RowsSteppedOverAFailingDisk", &step_rows_over_a_failing_disk, SQLITE_IOERR, false},
    {"InsertOnAFullDisk", &insert_onto_a_full_disk, SQLITE_IOERR, true},
};

class EndedWrite : public WriteContract, public ::testing::WithParamInterface<EndingFailure> {};

TEST_P(EndedWrite, FailsAsAWholeWithWhatEndedIt) {
  const auto& failure = GetParam();
  bool announced = false;
  try {
    db::write(*pool, [&](Write& w) {
      exec(w.db(), "INSERT INTO notes (body) VALUES ('before')");
      w.after_commit([&] { announced = true; });
      try {
        failure.fail(w.db());
        ADD_FAILURE() << "the statement did not fail";
      } catch (const DbError& e) {
        EXPECT_EQ(e.extended_code() & 0xff, failure.code) << e.what();
      }
      EXPECT_TRUE(w.ended());
      try {
        exec(w.db(), "INSERT INTO notes (body) VALUES ('after')");
        ADD_FAILURE() << "a statement ran after the engine ended the write";
      } catch (const DbError& e) {
        EXPECT_EQ(e.extended_code() & 0xff, failure.code) << e.what();
      }
    });
    ADD_FAILURE() << "the ended write committed";
  } catch (const DbError& e) {
    EXPECT_EQ(e.extended_code() & 0xff, failure.code) << e.what();
  }
  EXPECT_FALSE(announced);
  EXPECT_EQ(notes(), 0);
  EXPECT_EQ(pool->writes().accepting(), !failure.refuses_writes);
}

INSTANTIATE_TEST_SUITE_P(Failures, EndedWrite, ::testing::ValuesIn(kEndingFailures),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Without the guard, a statement of an ended write would commit alone in autocommit.
TEST_F(WriteContract, NoStatementOfAWriteCommitsButItsOwnCommit) {
  EXPECT_THROW(db::write(*pool,
                         [](Database& db) {
                           exec(db, "INSERT INTO notes (body) VALUES ('in the write')");
                           // What an error would leave: the engine's transaction gone, the write
                           // still running.
                           sqlite3_exec(db.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
                           EXPECT_NE(sqlite3_exec(db.getHandle(), "INSERT INTO notes (body) VALUES ('alone')", nullptr,
                                                  nullptr, nullptr),
                                     SQLITE_OK);
                         }),
               DbError);
  EXPECT_EQ(notes(), 0);
  // A statement outside any write still commits as before.
  db::write_statement(*pool, "INSERT INTO notes (body) VALUES ('outside')");
  EXPECT_EQ(notes(), 1);
}

TEST_F(WriteContract, AFailedSyncStopsEveryLaterWrite) {
  bool announced = false;
  try {
    test::DiskFaults::Scoped fault(test::DiskFaults::Fault::Sync);
    db::write(*pool, [&](Write& w) {
      exec(w.db(), "INSERT INTO notes (body) VALUES ('unknown')");
      w.after_commit([&] { announced = true; });
    });
    FAIL() << "the commit whose sync failed succeeded";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.sync_failed()) << e.what();
  }
  EXPECT_FALSE(announced);
  bool ran = false;
  try {
    db::write(*pool, [&](Database&) { ran = true; });
    FAIL() << "a write was taken after a failed sync";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.sync_failed()) << e.what();
  }
  EXPECT_FALSE(ran);
}

// A write given as a few statements (an update and its read-back) is stored whole or not at all:
// a failure of a later statement must not leave the earlier ones committed.
TEST_F(WriteContract, AWriteOfSeveralStatementsIsStoredWholeOrNotAtAll) {
  EXPECT_THROW(db::write(*pool,
                         [](Database& db) {
                           exec(db, "INSERT INTO notes (body) VALUES ('first')");
                           exec(db, "INSERT INTO notes (body) VALUES (NULL)");
                         }),
               DbError);
  EXPECT_EQ(notes(), 0);
  EXPECT_EQ(db::write(*pool,
                      [](Database& db) {
                        exec(db, "INSERT INTO notes (body) VALUES ('first')");
                        return query_scalar<std::int64_t>(db, "SELECT count(*) FROM notes");
                      }),
            1);
  EXPECT_EQ(notes(), 1);
}

// Announcements run under the write lock after the commit: the next write cannot store, and
// so announce, before them.
TEST_F(WriteContract, WritesAreAnnouncedInTheOrderTheyWereStored) {
  constexpr int kWriters = 8;
  constexpr int kWritesEach = 50;
  std::mutex mutex;
  std::vector<std::int64_t> announced;
  std::vector<std::thread> writers;
  for (int n = 0; n < kWriters; ++n) {
    writers.emplace_back([&] {
      for (int i = 0; i < kWritesEach; ++i) {
        db::write(*pool, [&](Write& w) {
          exec(w.db(), "INSERT INTO notes (body) VALUES ('n')");
          const auto id = sqlite3_last_insert_rowid(w.db().getHandle());
          w.after_commit([&, id] {
            std::lock_guard guard(mutex);
            announced.push_back(id);
          });
        });
      }
    });
  }
  for (auto& w : writers) w.join();
  ASSERT_EQ(announced.size(), static_cast<std::size_t>(kWriters * kWritesEach));
  EXPECT_TRUE(std::is_sorted(announced.begin(), announced.end()));
}

}  // namespace
}  // namespace zel::db

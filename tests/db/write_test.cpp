// A write given as a function: ended by its return or its exception, in the writers' line.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "common/work_weight.hpp"
#include "db/pool.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

class DbWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = Pool::open({.file = dir.path() / "t.db"});
    pool->acquire().db().exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
  }

  // Counts over a connection taken from the pool after the write, so it sees what was committed.
  std::int64_t notes() { return query_scalar<std::int64_t>(pool->acquire().db(), "SELECT count(*) FROM notes"); }

  // The row id belongs to the connection that did the insert, so it is read from the write's own
  // handle and within the write.
  static std::int64_t insert_note(Write& write) {
    exec(write.db(), "INSERT INTO notes (body) VALUES ('n')");
    return sqlite3_last_insert_rowid(write.db().getHandle());
  }

  test::TempDir dir;
  std::shared_ptr<Pool> pool;
};

TEST_F(DbWrite, ItsValueComesBackOnceCommittedAndWhatItQueuedRan) {
  bool announced = false;
  const auto id = write(*pool, [&](Write& w) {
    // The flag is a local captured by reference; that holds because the callback has run by the
    // time write() returns, as the check below expects.
    w.after_commit([&] { announced = true; });
    return insert_note(w);
  });
  EXPECT_TRUE(announced);
  EXPECT_EQ(query_scalar<std::int64_t>(pool->acquire().db(), "SELECT max(id) FROM notes"), id);
}

TEST_F(DbWrite, RunsUnderItsCallersWeight) {
  // The function given to write() reads the weight itself, so the check covers the place where the
  // work runs, not just the caller's side.
  for (const auto weight : {Weight::Light, Weight::Heavy}) {
    const WeightScope weighs(weight);
    EXPECT_EQ(write(*pool, [](Database&) { return current_weight(); }), weight);
  }
}

// Every way a write ends without its commit: nothing stored, nothing announced, and the write
// after it taken as usual.
struct UnstoredEnding {
  const char* name;
  bool (*end)(Pool& pool, Write& w);  // true when the function returned
};

const UnstoredEnding kUnstoredEndings[] = {
    {"Throws", [](Pool&, Write&) -> bool { throw std::invalid_argument("refused"); }},
    {"RollsBack",
     [](Pool&, Write& w) {
       w.roll_back();
       return true;
     }},
    {"NestsAWriteOnItsThread",
     [](Pool& pool, Write&) {
       // The outer write still holds the lock on this thread, so this call throws and the return
       // below is not reached. The exception then ends the outer write too.
       write(pool, [](Write&) {});
       return true;
     }},
};

class UnstoredWrite : public DbWrite, public ::testing::WithParamInterface<UnstoredEnding> {};

// The insert and the callback come before the ending, so there is something to discard in each
// case. A rollback returns normally and passes its true through write(); the other two leave by an
// exception, and returned stays false.
TEST_P(UnstoredWrite, StoresAndAnnouncesNothing) {
  bool announced = false;
  bool returned = false;
  // std::invalid_argument derives from std::logic_error, so it has to be caught first. Otherwise
  // the deliberate throw would land in the second handler and fail the comparison with the nesting
  // message.
  try {
    returned = write(*pool, [&](Write& w) {
      insert_note(w);
      w.after_commit([&] { announced = true; });
      return GetParam().end(*pool, w);
    });
  } catch (const std::invalid_argument&) {
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "nested database write on the same thread");
  }
  EXPECT_EQ(returned, std::string(GetParam().name) == "RollsBack");
  EXPECT_FALSE(announced);
  EXPECT_EQ(notes(), 0);
  // A lock or transaction left open by the ending would show here: this write must go through and
  // be the one row stored.
  write(*pool, insert_note);
  EXPECT_EQ(notes(), 1);
}

INSTANTIATE_TEST_SUITE_P(Endings, UnstoredWrite, ::testing::ValuesIn(kUnstoredEndings),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zel::db

/*
 * Registers the compensated sums on an in-memory database, then checks sum, total and avg through
 * plain SQL. Each test fills the one table from SQL literals and compares results for exactness,
 * result type, overflow and moving windows.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "db/compensated_sum.hpp"
#include "db/statement.hpp"

namespace zel::db {
namespace {

class CompensatedSum : public ::testing::Test {
 protected:
  CompensatedSum() : db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    register_compensated_sums(db.getHandle());
    db.exec("CREATE TABLE t (grp INTEGER, v)");
  }
  // The texts go into the statement as SQL literals and v has no declared type, so '4' stays text
  // and 1 stays an integer.
  void fill(std::initializer_list<const char*> values) {
    for (const char* v : values) db.exec(std::string("INSERT INTO t (grp, v) VALUES (1, ") + v + ")");
  }
  std::string eval(const char* expr) {
    return query_scalar<std::string>(db, (std::string("SELECT quote(") + expr + ") FROM t").c_str());
  }
  SQLite::Database db;
};

// Adding 0.1 ten times in plain doubles gives 0.9999999999999999, so the exact comparison holds
// only with the rounding error carried along.
TEST_F(CompensatedSum, TenTenthsMakeExactlyOne) {
  for (int i = 0; i < 10; ++i) fill({"0.1"});
  EXPECT_EQ(query_scalar<double>(db, "SELECT sum(v) FROM t"), 1.0);
  EXPECT_EQ(query_scalar<double>(db, "SELECT total(v) FROM t"), 1.0);
  EXPECT_EQ(query_scalar<double>(db, "SELECT avg(v) FROM t"), 0.1);
}

TEST_F(CompensatedSum, ResultKindsFollowTheInputs) {
  struct Case {
    std::initializer_list<const char*> rows;
    const char* sum;
    const char* total;
    const char* avg;
  };
  // quote() shows the type: 3 is an integer, 3.0 a real. NULL rows are not counted, so 1, 2, NULL
  // average 3 / 2 = 1.5, while 'x' counts as a zero: 4 / 2 = 2.0.
  const Case cases[] = {
      {{}, "NULL", "0.0", "NULL"},
      {{"NULL", "NULL"}, "NULL", "0.0", "NULL"},
      {{"1", "2", "NULL"}, "3", "3.0", "1.5"},
      {{"1", "2.5"}, "3.5", "3.5", "1.75"},
      {{"'4'", "'x'"}, "4.0", "4.0", "2.0"},
      {{"1e100", "1.0", "-1e100"}, "1.0", "1.0", "3.33333333333333314829e-01"},
  };
  for (const auto& c : cases) {
    db.exec("DELETE FROM t");
    fill(c.rows);
    SCOPED_TRACE(c.sum);
    EXPECT_EQ(query_scalar<std::string>(db, "SELECT quote(sum(v)) FROM t"), c.sum);
    EXPECT_EQ(query_scalar<std::string>(db, "SELECT quote(total(v)) FROM t"), c.total);
    EXPECT_EQ(query_scalar<std::string>(db, "SELECT quote(avg(v)) FROM t"), c.avg);
  }
}

TEST_F(CompensatedSum, IntegerOverflowIsAnErrorForSumOnly) {
  fill({"9223372036854775807", "1"});
  EXPECT_THROW(query_scalar<std::int64_t>(db, "SELECT sum(v) FROM t"), DbError);
  EXPECT_EQ(query_scalar<double>(db, "SELECT total(v) FROM t"), 9223372036854775808.0);
}

TEST_F(CompensatedSum, WorksAsAWindowFunction) {
  // The third frame drops the first row: 0.2 + 0.3 = 0.5, not 0.6.
  fill({"0.1", "0.2", "0.3"});
  const auto sums =
      query_all(db, "SELECT sum(v) OVER (ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) AS s FROM t", column<double>("s"));
  ASSERT_EQ(sums.size(), 3u);
  EXPECT_DOUBLE_EQ(sums[0], 0.1);
  EXPECT_DOUBLE_EQ(sums[1], 0.3);
  EXPECT_DOUBLE_EQ(sums[2], 0.5);
}

}  // namespace
}  // namespace zel::db

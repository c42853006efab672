/*
 * Calls generate_tables directly on a real database in a temporary directory, then reads the zone
 * and its tables back with SQL. The tests cover the numbering, the defaults, the position of the
 * new zone and the limits on the count. The last two check that a refused or interrupted
 * generation leaves no rows, which requires the zone and its tables to be written as one unit.
 */
#include <gtest/gtest.h>

#include <set>

#include "api/routes.hpp"
#include "common/clock.hpp"
#include "db/open.hpp"
#include "db/statement.hpp"
#include "setup/table_generation.hpp"
#include "support/temp_dir.hpp"

namespace zel::setup {
namespace {

// One row of restaurant_tables. The two optional fields are columns that are null while a table is
// free.
struct TableRow {
  std::string zone_id, number, qr_token, status, created_at;
  std::int64_t seats;
  std::optional<std::string> server_id, opened_at;
  std::int64_t qr_active;
};

class TableGenerationTest : public ::testing::Test {
 protected:
  // Returns the tables in the order they were inserted, so front and back are the first and last
  // generated.
  std::vector<TableRow> tables_of(const std::string& zone_id) {
    auto c = pool->acquire();
    return db::query_all(
        c.db(), "SELECT * FROM restaurant_tables WHERE zone_id = ? ORDER BY rowid",
        [](const db::Row& r) {
          // Columns are read by name, so their order in the table does not matter, but the values
          // must follow the order of the fields in TableRow.
          return TableRow{r.get<std::string>("zone_id"),
                          r.get<std::string>("number"),
                          r.get<std::string>("qr_token"),
                          r.get<std::string>("status"),
                          r.get<std::string>("created_at"),
                          r.get<std::int64_t>("seats"),
                          r.get<std::optional<std::string>>("server_id"),
                          r.get<std::optional<std::string>>("opened_at"),
                          r.get<std::int64_t>("qr_active")};
        },
        zone_id);
  }
  std::int64_t count(const char* sql) {
    auto c = pool->acquire();
    return db::query_scalar<std::int64_t>(c.db(), sql);
  }
  std::vector<std::string> numbers(const std::string& zone_id) {
    std::vector<std::string> out;
    for (const auto& t : tables_of(zone_id)) out.push_back(t.number);
    return out;
  }
  // Declared before the pool, which opens its database there: members are built in this order and
  // destroyed in reverse, so the directory outlives the connections.
  test::TempDir dir;
  std::shared_ptr<db::Pool> pool = db::open_database(dir.path());
  const SystemClock clock;
};

TEST_F(TableGenerationTest, OneZoneOfFreeNumberedTables) {
  const auto made =
      generate_tables(*pool, clock, {.zone_name = "  Salle principale\u3000", .count = 12, .prefix = "T"});
  EXPECT_EQ(made.tables_created, 12);
  auto c = pool->acquire();
  const auto zone = db::query_one(
      c.db(), "SELECT * FROM table_zones WHERE id = ?",
      [](const db::Row& r) {
        return std::tuple(r.get<std::string>("name"), r.get<std::int64_t>("sort_order"),
                          r.get<std::int64_t>("floor_level"), r.get<std::string>("floor_label"));
      },
      made.zone_id);
  // In an empty table the first zone takes position 0, and floor 0 gets its label without one
  // being given.
  EXPECT_EQ(zone, std::tuple(std::string("Salle principale"), std::int64_t{0}, std::int64_t{0},
                             std::string("Rez-de-chaussee")));
  const auto tables = tables_of(made.zone_id);
  ASSERT_EQ(tables.size(), 12u);
  // A set drops duplicates, so a size of 12 after the loop proves that the twelve tokens are
  // distinct.
  std::set<std::string> tokens;
  for (const auto& t : tables) {
    tokens.insert(t.qr_token);
    EXPECT_EQ(t.status, "libre");
    EXPECT_EQ(t.seats, 4);
    // All tables of one call carry the same creation time.
    EXPECT_EQ(t.created_at, tables.front().created_at);
    EXPECT_FALSE(t.server_id);
    EXPECT_FALSE(t.opened_at);
    EXPECT_EQ(t.qr_active, 1);
  }
  EXPECT_EQ(tokens.size(), 12u);
  EXPECT_EQ(tables.front().number, "T01");
  EXPECT_EQ(tables.back().number, "T12");
}

TEST_F(TableGenerationTest, NumbersArePrefixAndTwoDigitsAtLeast) {
  struct Case {
    std::string prefix;
    std::int64_t count;
    std::vector<std::string> first_and_last;
  };
  // Two digits are a minimum: 1 becomes 01 and 200 stays 200. The prefix is used as it is, even
  // empty or with spaces, so " B " gives " B 01", whereas the zone name is trimmed.
  const Case cases[] = {
      {"T", 1, {"T01", "T01"}},       {"A-", 3, {"A-01", "A-03"}}, {"", 3, {"01", "03"}},
      {" B ", 2, {" B 01", " B 02"}}, {"T", 200, {"T01", "T200"}},
  };
  for (const auto& c : cases) {
    // A seat count of -1 is stored unchanged; only the number of tables has a range.
    const auto made =
        generate_tables(*pool, clock, {.zone_name = "Z", .count = c.count, .prefix = c.prefix, .seats = -1});
    const auto got = numbers(made.zone_id);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(got.front(), c.first_and_last[0]);
    EXPECT_EQ(got.back(), c.first_and_last[1]);
    EXPECT_EQ(tables_of(made.zone_id).front().seats, -1);
  }
  // Indexes are one behind the numbers: 8, 9 and 99 hold the 9th, 10th and 100th tables, where the
  // width reaches or passes two digits.
  const auto hundred = numbers(generate_tables(*pool, clock, {.zone_name = "Z", .count = 100, .prefix = "T"}).zone_id);
  EXPECT_EQ(hundred[8], "T09");
  EXPECT_EQ(hundred[9], "T10");
  EXPECT_EQ(hundred[99], "T100");
}

TEST_F(TableGenerationTest, ZonesGoAfterTheLastPosition) {
  auto c = pool->acquire();
  // The gap between 0 and 5 matters: the new zone must get the highest position plus one, 6, and
  // not the number of zones, 2.
  db::exec(c.db(), "INSERT INTO table_zones (id, name, sort_order) VALUES ('a', 'A', 0), ('b', 'B', 5)");
  const auto made = generate_tables(*pool, clock, {.zone_name = "C", .count = 1, .prefix = "T"});
  EXPECT_EQ(db::query_scalar<std::int64_t>(c.db(), "SELECT sort_order FROM table_zones WHERE id = ?", made.zone_id), 6);
  // The same numbers again in another zone, each table with its own token.
  const auto again = generate_tables(*pool, clock, {.zone_name = "D", .count = 1, .prefix = "T"});
  EXPECT_EQ(numbers(again.zone_id), numbers(made.zone_id));
  EXPECT_NE(tables_of(again.zone_id)[0].qr_token, tables_of(made.zone_id)[0].qr_token);
}

TEST_F(TableGenerationTest, CountOutsideOneToTwoHundredWritesNothing) {
  // Both sides of the range are tried, with the smallest 64-bit integer as the extreme. The
  // explicit element type is needed because the literals have different types.
  for (const std::int64_t count : std::initializer_list<std::int64_t>{0, -3, 201, INT64_MIN}) {
    try {
      generate_tables(*pool, clock, {.zone_name = "Z", .count = count, .prefix = "T"});
      // Reached only when nothing was thrown. It does not stop the test, so the remaining counts
      // are still tried.
      ADD_FAILURE() << count;
    } catch (const api::ApiError& e) {
      EXPECT_EQ(e.status, 400);
      EXPECT_EQ(e.message, "nombre de tables invalide (1 a 200)");
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM table_zones"), 0);
}

TEST_F(TableGenerationTest, AFailurePartWayLeavesNothing) {
  // The trigger belongs to the database schema and is not temporary, so it also acts on whichever
  // connection generate_tables borrows from the pool.
  auto c = pool->acquire();
  // A trigger that refuses the fifth table stands in for a failure of the database.
  c.db().exec(
      "CREATE TRIGGER refuse_fifth BEFORE INSERT ON restaurant_tables WHEN NEW.number = 'T05' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // By the time T05 is refused, the zone and tables T01 to T04 have come before it. The two counts
  // of zero show that they were rolled back with it.
  EXPECT_THROW(generate_tables(*pool, clock, {.zone_name = "Z", .count = 8, .prefix = "T"}), db::DbError);
  EXPECT_EQ(count("SELECT COUNT(*) FROM table_zones"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM restaurant_tables"), 0);
}

}  // namespace
}  // namespace zel::setup

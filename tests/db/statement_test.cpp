#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/pool.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

// Rows read by name where a decoder does not read the same columns in the same order on every
// row: the place each read found on the previous row must never answer for another column.
class RowReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exec(db(), "CREATE TABLE items (n INTEGER, label TEXT, price REAL)");
    exec(db(), "INSERT INTO items VALUES (1, 'un', 1.5), (2, NULL, 2.5), (3, 'trois', 3.5)");
  }
  Database& db() { return connection.db(); }

  test::TempDir dir;
  std::shared_ptr<Pool> pool = Pool::open({.file = dir.path() / "t.db", .max_connections = 1});
  Connection connection = pool->acquire();
};

constexpr const char* kItems = "SELECT n, label, price, n * 10 AS tens FROM items ORDER BY n";

std::string described(const Row& r, bool label_first) {
  const auto label = [&] { return r.get<std::optional<std::string>>("label").value_or("-"); };
  std::string text = label_first ? label() : std::to_string(r.get<std::int64_t>("n"));
  text += ' ';
  text += label_first ? std::to_string(r.get<std::int64_t>("n")) : label();
  return text;
}

TEST_F(RowReadsTest, EachReadFindsItsColumnWhateverTheOrderOfTheReads) {
  using Decode = std::function<std::string(const Row&)>;
  struct Case {
    const char* name;
    Decode decode;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"the same order every row", [](const Row& r) { return described(r, false); }, {"1 un", "2 -", "3 trois"}},
      {"the order swapped on every other row",
       [](const Row& r) { return described(r, r.get<std::int64_t>("tens") == 20); },
       {"1 un", "- 2", "3 trois"}},
      {"a column skipped on one row",
       [](const Row& r) {
         const auto n = r.get<std::int64_t>("n");
         const auto label = n == 2 ? std::string("?") : r.get<std::string>("label");
         return label + " " + std::to_string(r.get<double>("price"));
       },
       {"un 1.500000", "? 2.500000", "trois 3.500000"}},
      {"null tested before the value",
       [](const Row& r) { return r.is_null("label") ? std::string("-") : r.get<std::string>("label"); },
       {"un", "-", "trois"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Twice: the second run starts from the places the first one (or the previous case) found.
    EXPECT_EQ(query_all(db(), kItems, c.decode), c.expected);
    EXPECT_EQ(query_all(db(), kItems, c.decode), c.expected);
  }
  // One row through the one-row helpers after the full reads, on the same cached statement.
  EXPECT_EQ(query_optional(db(), kItems, [](const Row& r) { return described(r, true); }), "un 1");
  EXPECT_EQ(query_scalar<std::int64_t>(db(), kItems), 1);
}

TEST_F(RowReadsTest, NamesAreFoundAsTheEngineGivesThem) {
  const auto first = [&](const char* sql, ColumnName column) {
    return query_one(db(), sql, [&](const Row& r) { return r.get<std::int64_t>(column); });
  };
  // A name the result gives twice reads its last column.
  EXPECT_EQ(first("SELECT 1 AS a, 2 AS a", "a"), 2);
  EXPECT_EQ(first("SELECT 1 AS a, 2 AS b, 3 AS a", "a"), 3);
  try {
    first("SELECT 1 AS A", "a");
    FAIL() << "a name of another case was found";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "no column found for name: a");
  }
  // An unknown name fails alone: the row's other reads still find theirs.
  const auto reads = query_all(db(), kItems, [](const Row& r) {
    std::string found = std::to_string(r.get<std::int64_t>("n"));
    try {
      r.get<std::int64_t>("missing");
    } catch (const DbError&) {
      found += " missing";
    }
    return found + " " + std::to_string(r.get<std::int64_t>("tens"));
  });
  EXPECT_EQ(reads, (std::vector<std::string>{"1 missing 10", "2 missing 20", "3 missing 30"}));
}

// A name made at run time may change its text in the same place: only constants are known by
// their address.
TEST_F(RowReadsTest, ANameMadeAtRunTimeIsComparedByItsTextOnEveryRow) {
  std::array<char, 8> name{};
  int row = 0;
  const auto values = query_all(db(), kItems, [&](const Row& r) {
    std::strcpy(name.data(), ++row % 2 == 1 ? "tens" : "n");
    return r.get<std::int64_t>(ColumnName::made_at_run_time(name.data()));
  });
  EXPECT_EQ(values, (std::vector<std::int64_t>{10, 2, 30}));
}

TEST_F(RowReadsTest, AConnectionWithoutCacheReadsByNameAlike) {
  SQLite::Database& plain = db();
  EXPECT_EQ(query_all(plain, kItems, [](const Row& r) { return described(r, r.get<std::int64_t>("n") == 2); }),
            (std::vector<std::string>{"1 un", "- 2", "3 trois"}));
}

struct Stocked {
  std::string id;
  double price = 0;
  std::optional<std::string> note;
  std::string secret;

  static constexpr auto fields =
      db::fields(db::field("id", &Stocked::id), db::field("price_ttc", &Stocked::price).key("price"),
                 db::field("note", &Stocked::note), db::field("secret", &Stocked::secret).not_in_reply());
};

struct StockedRow : Stocked {
  std::int64_t rank = 0;

  static constexpr auto fields = db::fields(db::base<Stocked>(), db::field("rank", &StockedRow::rank));
};

// A renamed key, a column left out of the reply and a record made of another's fields: the
// same list drives every form, so each must agree with the others on all three.
class DeclaredRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exec(db(), "CREATE TABLE stocked (id TEXT, price_ttc REAL, note TEXT, secret TEXT, rank INTEGER)");
    exec(db(), "INSERT INTO stocked VALUES ('a', 2.5, NULL, 'x', 1), ('b', 3.0, 'vu', 'y', 2)");
  }
  Database& db() { return connection.db(); }

  test::TempDir dir;
  std::shared_ptr<Pool> pool = Pool::open({.file = dir.path() / "t.db", .max_connections = 1});
  Connection connection = pool->acquire();
};

constexpr const char* kStockedRows = "SELECT * FROM stocked ORDER BY id";

// The reply form of every record, as an array.
template <class T>
std::string written_json(const std::vector<T>& records) {
  std::string text;
  JsonWriter out(text);
  out.begin_array();
  for (const auto& record : records) write_json(out, record);
  out.end_array();
  return text;
}

// The same array written straight from the rows of the statement, without a record.
template <class T>
std::string written_from_rows(Database& db, const char* sql) {
  std::string text;
  JsonWriter out(text);
  Rows stepped(db, sql);
  out.begin_array();
  while (stepped.next()) {
    out.begin_object();
    write_row_fields<T>(out, stepped.row());
    out.end_object();
  }
  out.end_array();
  return text;
}

TEST_F(DeclaredRecordTest, EveryFormFollowsTheOneList) {
  const auto rows = query_all(db(), kStockedRows, from_row<StockedRow>);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].secret, "x");
  EXPECT_EQ(rows[1].rank, 2);

  const std::string first = R"({"id":"a","price":2.5,"note":null,"rank":1})";
  const std::string second = R"({"id":"b","price":3.0,"note":"vu","rank":2})";
  const auto written = written_json(rows);
  EXPECT_EQ(written, "[" + first + "," + second + "]");
  EXPECT_EQ(written_from_rows<StockedRow>(db(), kStockedRows), written);

  EXPECT_EQ(json_text(to_value(rows[0])), first);
  EXPECT_EQ(json_text(to_value<nlohmann::json>(rows[1])), R"({"id":"b","note":"vu","price":3.0,"rank":2})");
}

TEST_F(DeclaredRecordTest, AMissingColumnIsTheStatementsError) {
  EXPECT_THROW(query_all(db(), "SELECT id, note, secret FROM stocked", from_row<Stocked>), DbError);
}

struct Slot {
  std::int64_t rank = 0;
  Stocked item;

  static constexpr auto fields = db::fields(db::field("rank", &Slot::rank), db::nested("item", &Slot::item));
};

// A record of its own read from the same row: an object under its key in every form.
TEST_F(DeclaredRecordTest, ANestedRecordIsReadFromTheSameRow) {
  const auto slots = query_all(db(), kStockedRows, from_row<Slot>);
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[1].item.secret, "y");

  const std::string expected =
      R"([{"rank":1,"item":{"id":"a","price":2.5,"note":null}},{"rank":2,"item":{"id":"b","price":3.0,"note":"vu"}}])";
  EXPECT_EQ(written_json(slots), expected);
  EXPECT_EQ(written_from_rows<Slot>(db(), kStockedRows), expected);

  EXPECT_EQ(json_text(to_value(slots[0])), R"({"rank":1,"item":{"id":"a","price":2.5,"note":null}})");
}

struct Lamp {
  std::string id;
  bool lit = false;

  static constexpr auto fields = db::fields(db::field("id", &Lamp::id), db::field("lit", &Lamp::lit).as_integer());
};

struct Shelf : Lamp {
  bool picked = false;

  static constexpr auto fields = db::fields(db::base<Lamp>(), db::field("picked", &Shelf::picked).not_in_row());
};

constexpr const char* kLamps = "SELECT id, rank - 1 AS lit FROM stocked ORDER BY id";

// A flag stored 0/1 stays 0/1 in the reply and value forms; a member set after the read is
// asked of no row, and the replies carry it.
TEST_F(DeclaredRecordTest, AFlagAsItsColumnStoresItAndAMemberSetAfterTheRead) {
  auto shelves = query_all(db(), kLamps, from_row<Shelf>);
  ASSERT_EQ(shelves.size(), 2u);
  EXPECT_FALSE(shelves[0].lit);
  EXPECT_TRUE(shelves[1].lit);
  EXPECT_FALSE(shelves[1].picked);
  shelves[1].picked = true;

  const auto written = written_json(shelves);
  EXPECT_EQ(written, R"([{"id":"a","lit":0,"picked":false},{"id":"b","lit":1,"picked":true}])");
  EXPECT_EQ(json_text(to_value(shelves[1])), R"({"id":"b","lit":1,"picked":true})");
  EXPECT_EQ(json_text(to_value<nlohmann::json>(shelves[0])), R"({"id":"a","lit":0,"picked":false})");

  EXPECT_EQ(written_from_rows<Lamp>(db(), kLamps), R"([{"id":"a","lit":0},{"id":"b","lit":1}])");
}

}  // namespace
}  // namespace zel::db

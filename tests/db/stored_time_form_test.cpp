#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "db/migrations.hpp"
#include "db/open.hpp"
#include "db/statement.hpp"
#include "support/staff.hpp"
#include "support/test_clock.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

// The last schema whose instants were written "2026-12-15T04:08:20.123456Z".
constexpr std::int64_t kLastOldFormVersion = 40;

struct OldFormRewrite {
  const char* old_text;
  const char* new_text;
};

constexpr std::array<OldFormRewrite, 5> kRewrites = {{
    {"2030-01-02T03:04:05.000000Z", "2030-01-02T03:04:05+00:00"},
    {"2030-01-02T03:04:05.500000Z", "2030-01-02T03:04:05.500+00:00"},
    {"2030-01-02T03:04:05.120000Z", "2030-01-02T03:04:05.120+00:00"},
    {"2030-01-02T03:04:05.000100Z", "2030-01-02T03:04:05.000100+00:00"},
    {"2030-01-02T03:04:05.123456Z", "2030-01-02T03:04:05.123456+00:00"},
}};

// Instants the program stamps: every column named so, and the four dates it takes from its clock.
bool stamped_by_the_program(const std::string& column) {
  static const std::set<std::string> kStampedDates = {"entry_date", "issue_date", "purchase_date", "inventory_date"};
  return column.ends_with("_at") || column.ends_with("_until") || kStampedDates.contains(column);
}

// Instants a client gives: kept as they were sent.
bool given_by_a_client(const std::string& column) {
  static const std::set<std::string> kGiven = {"starts_at", "ends_at", "start_at", "end_at"};
  return kGiven.contains(column);
}

struct InstantColumn {
  std::string table;
  std::string name;
  std::string type;
  bool required;  // NOT NULL without a default
  bool integer_key;
};

std::vector<InstantColumn> columns_of(SQLite::Database& db) {
  return db::query_all(
      db,
      "SELECT m.name AS table_name, p.name, p.type, p.\"notnull\" AND p.dflt_value IS NULL AS required, "
      "p.pk AND p.type = 'INTEGER' AS integer_key FROM sqlite_master m JOIN pragma_table_info(m.name) p "
      "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' AND m.name <> 'schema_migrations' ORDER BY m.name, p.cid",
      [](const db::Row& r) {
        return InstantColumn{r.get<std::string>("table_name"), r.get<std::string>("name"), r.get<std::string>("type"),
                             r.get<bool>("required"), r.get<bool>("integer_key")};
      });
}

struct StoredInstant {
  std::string table;
  std::string column;
  std::int64_t rowid;
  std::string text;
};

// One row in every table of the old schema, each instant column in the old form; the texts that
// each column must hold once the program has started on it.
std::vector<StoredInstant> fill_old_rows(SQLite::Database& db) {
  // The other columns only need to be present; their checks do not matter here.
  db.exec("PRAGMA ignore_check_constraints = ON");
  std::vector<StoredInstant> expected;
  std::size_t next = 0;
  const auto columns = columns_of(db);
  for (std::size_t first = 0; first < columns.size();) {
    const auto& table = columns[first].table;
    std::string names;
    std::string values;
    std::vector<std::pair<std::string, std::string>> instants;  // column, text after the start
    for (; first < columns.size() && columns[first].table == table; ++first) {
      const auto& c = columns[first];
      std::string value;
      if (stamped_by_the_program(c.name)) {
        const auto& rewrite = kRewrites[next++ % kRewrites.size()];
        value = std::string("'") + rewrite.old_text + "'";
        instants.emplace_back(c.name, given_by_a_client(c.name) ? rewrite.old_text : rewrite.new_text);
      } else if (c.required && !c.integer_key) {
        value = c.type == "TEXT" || c.type.empty() ? "'x'" : "0";
      } else {
        continue;
      }
      names += (names.empty() ? "" : ", ") + c.name;
      values += (values.empty() ? "" : ", ") + value;
    }
    if (instants.empty()) continue;
    db.exec("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")");
    for (const auto& [column, text] : instants) expected.push_back({table, column, db.getLastInsertRowid(), text});
  }
  db.exec("PRAGMA ignore_check_constraints = OFF");
  return expected;
}

// The migrations up to that version, as an older program left the schema.
void migrate_to(SQLite::Database& db, std::int64_t last_version) {
  std::vector<db::Migration> old_schema;
  for (const auto& m : db::embedded_migrations()) {
    if (m.version <= last_version) old_schema.push_back(m);
  }
  db::run_migrations(db, old_schema);
}

// The database of the data folder at the old schema, with the old rows and, in the activity log,
// rows of one instant and texts of other forms.
std::vector<StoredInstant> write_old_database(const std::filesystem::path& dir) {
  SQLite::Database db((dir / db::kDatabaseFile).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  migrate_to(db, kLastOldFormVersion);
  auto expected = fill_old_rows(db);
  db.exec(
      "INSERT INTO activity_log (id, action, module, created_at) VALUES "
      "('on-the-second', 'a', 'm', '2030-02-01T10:00:00.000000Z'), "
      "('just-before', 'a', 'm', '2030-02-01T09:59:59.999999Z'), "
      "('other-form', 'a', 'm', '2030-02-01T10:00:00Z'), "
      "('no-instant', 'a', 'm', '2030-02-01'), "
      "('too-fine', 'a', 'm', '2030-02-01T10:00:00.1234567Z')");
  return expected;
}

class OldTimeForm : public ::testing::Test {
 protected:
  std::string stored(const StoredInstant& e) {
    return test::sql_text(server.state(), "SELECT " + e.column + " FROM " + e.table + " WHERE rowid = ?", e.rowid);
  }

  std::vector<StoredInstant> expected;
  std::shared_ptr<test::FixedClock> clock =
      std::make_shared<test::FixedClock>(parse_rfc3339("2026-06-15T10:00:00Z").value());
  test::TestServer server{clock, [this](const std::filesystem::path& dir) { expected = write_old_database(dir); }};
};

TEST_F(OldTimeForm, EveryInstantTheProgramStampedIsRewrittenAtStart) {
  ASSERT_GT(expected.size(), 90u);
  for (const auto& e : expected) EXPECT_EQ(stored(e), e.text) << e.table << "." << e.column;

  for (const auto& [id, text] : std::vector<std::pair<std::string, std::string>>{
           {"on-the-second", "2030-02-01T10:00:00+00:00"},
           {"just-before", "2030-02-01T09:59:59.999999+00:00"},
           {"other-form", "2030-02-01T10:00:00Z"},
           {"no-instant", "2030-02-01"},
           {"too-fine", "2030-02-01T10:00:00.1234567Z"},
       }) {
    EXPECT_EQ(test::sql_text(server.state(), "SELECT created_at FROM activity_log WHERE id = ?", id), text) << id;
  }
}

// A bound in the new form, as a client copies it from a reply, takes the old row of that instant.
TEST_F(OldTimeForm, OldRowsCompareWithBoundsOfTheNewForm) {
  const auto admin = test::new_staff_session(server.state(), "admin");
  const auto r = server.client().get(
      "/api/activity?module=m&from=2030-02-01T10:00:00%2B00:00&to=2030-02-01T10:00:00%2B00:00", admin);
  ASSERT_EQ(r.status, 200u) << r.body;
  ASSERT_EQ(r.json().size(), 1u) << r.body;
  EXPECT_EQ(r.json()[0]["id"], "on-the-second");
  EXPECT_EQ(r.json()[0]["created_at"], "2030-02-01T10:00:00+00:00");
}

// The last schema before the times inside the settings documents were rewritten.
constexpr std::int64_t kLastOldDocumentVersion = 44;

// The recovery code's and the establishment profile's documents with their times in the old form.
class OldTimeFormInDocuments : public ::testing::Test {
 protected:
  static void write_old_documents(const std::filesystem::path& dir) {
    SQLite::Database db((dir / db::kDatabaseFile).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    migrate_to(db, kLastOldDocumentVersion);
    db.exec(
        "INSERT INTO app_settings (key, value, updated_at) VALUES "
        "('app_settings', '{\"security\":{\"recovery_code_created_at\":\"2030-01-02T03:04:05.120000Z\","
        "\"recovery_code_hash\":\"ab\"},\"restaurant\":{\"name\":\"Chez \\u00c9lise\"}}', "
        "'2030-01-02T03:04:05+00:00'), "
        "('establishment_profile', '{\"custom_activities\":[],\"profile\":\"PIZZERIA\",\"profile_version\":1,"
        "\"selected_at\":\"2030-01-02T03:04:05.000000Z\",\"updated_at\":\"2030-01-02T03:04:05.000100Z\"}', "
        "'2030-01-02T03:04:05+00:00')");
  }

  std::string stored(const std::string& key) {
    return test::sql_text(server.state(), "SELECT value FROM app_settings WHERE key = ?", key);
  }

  std::shared_ptr<test::FixedClock> clock =
      std::make_shared<test::FixedClock>(parse_rfc3339("2026-06-15T10:00:00Z").value());
  test::TestServer server{clock, write_old_documents};
};

TEST_F(OldTimeFormInDocuments, TheirTimesAreRewrittenAtStartAndAnsweredSo) {
  const auto admin = test::new_staff_session(server.state(), "admin");
  auto client = server.client();
  const auto status = client.get("/api/auth/recovery/status", admin);
  ASSERT_EQ(status.status, 200u) << status.body;
  EXPECT_EQ(status.json()["created_at"], "2030-01-02T03:04:05.120+00:00");
  const auto profile = client.get("/api/dashboard/profile", admin);
  ASSERT_EQ(profile.status, 200u) << profile.body;
  EXPECT_EQ(profile.json()["selected_at"], "2030-01-02T03:04:05+00:00");
  EXPECT_EQ(profile.json()["updated_at"], "2030-01-02T03:04:05.000100+00:00");

  // The rest of each document is kept to the letter, its escapes included.
  EXPECT_EQ(stored("app_settings"),
            R"({"security":{"recovery_code_created_at":"2030-01-02T03:04:05.120+00:00","recovery_code_hash":"ab"},)"
            R"("restaurant":{"name":"Chez \u00c9lise"}})");
  EXPECT_EQ(stored("establishment_profile"),
            R"({"custom_activities":[],"profile":"PIZZERIA","profile_version":1,)"
            R"("selected_at":"2030-01-02T03:04:05+00:00","updated_at":"2030-01-02T03:04:05.000100+00:00"})");
}

}  // namespace
}  // namespace zel

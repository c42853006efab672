#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <fstream>
#include <regex>

#include "db/migrations.hpp"
#include "db/open.hpp"
#include "db/statement.hpp"
#include "support/commits.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

struct MigrationRecord {
  std::int64_t version;
  std::string description;
  bool success;
  std::string checksum;
  bool operator==(const MigrationRecord&) const = default;
};

// What must come out the same whichever way a database got its schema.
struct SchemaContents {
  std::vector<std::string> schema;  // type, name, table and statement of every object, spaces collapsed
  std::vector<std::string> rows;    // every row of every table but the records, quoted
  std::vector<MigrationRecord> records;
  bool operator==(const SchemaContents&) const = default;
};

SchemaContents schema_contents_of(SQLite::Database& db) {
  SchemaContents out;
  const std::regex spaces("\\s+");
  out.schema = query_all(
      db, "SELECT type, name, tbl_name, coalesce(sql, '') AS sql FROM sqlite_master ORDER BY type, name",
      [&](const Row& r) {
        return r.get<std::string>("type") + " " + r.get<std::string>("name") + " " + r.get<std::string>("tbl_name") +
               " " + std::regex_replace(r.get<std::string>("sql"), spaces, " ");
      });
  const auto tables = query_all(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> ? ORDER BY name",
                                column<std::string>("name"), std::string(kMigrationTable));
  for (const auto& table : tables) {
    SQLite::Statement select(db, "SELECT * FROM \"" + table + "\"");
    std::string quoted_columns;
    for (int i = 0; i < select.getColumnCount(); ++i) {
      quoted_columns += std::string(i == 0 ? "" : " || ',' || ") + "quote(\"" + select.getColumnName(i) + "\")";
    }
    const auto sql = "SELECT '" + table + ":' || " + quoted_columns + " AS row FROM \"" + table + "\"";
    const auto rows = query_all(db, sql.c_str(), column<std::string>("row"));
    out.rows.insert(out.rows.end(), rows.begin(), rows.end());
  }
  std::sort(out.rows.begin(), out.rows.end());
  out.records = query_all(db,
                          "SELECT version, description, success, hex(checksum) AS checksum FROM schema_migrations "
                          "ORDER BY version",
                          [](const Row& r) {
                            return MigrationRecord{r.get<std::int64_t>("version"), r.get<std::string>("description"),
                                                   r.get<bool>("success"), r.get<std::string>("checksum")};
                          });
  return out;
}

class FreshSchema : public ::testing::Test {
 protected:
  SQLite::Database open(const char* name) {
    return SQLite::Database((dir.path() / name).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  }
  std::vector<Migration> up_to(std::int64_t version) const {
    std::vector<Migration> out;
    for (const auto& m : all) {
      if (m.version <= version) out.push_back(m);
    }
    return out;
  }
  SchemaContents replayed() {
    auto db = open("replayed.db");
    run_migrations(db, all);
    return schema_contents_of(db);
  }

  test::TempDir dir;
  const std::vector<Migration> all = embedded_migrations();
  const SchemaSnapshot current = embedded_schema();
};

TEST_F(FreshSchema, CoversTheNewestMigration) {
  EXPECT_EQ(current.version, all.back().version) << "run scripts/write-schema after adding a migration";
}

TEST_F(FreshSchema, AFreshDatabaseGetsTheReplayedSchemaAndRecordsInOneCommit) {
  auto db = open("fresh.db");
  // the records' table first, then the whole schema
  EXPECT_EQ(test::commits_during(db, [&] { run_migrations(db, all, current); }), 2);
  const auto fresh = schema_contents_of(db);
  EXPECT_EQ(fresh, replayed());
  EXPECT_EQ(fresh.records.size(), all.size());
  EXPECT_EQ(test::commits_during(db, [&] { run_migrations(db, all, current); }), 0);
}

// A new data folder gets the database the build migrated: what the migrations make of an empty
// file, dated at the start rather than at the build.
TEST_F(FreshSchema, ANewDataFolderGetsTheBuildsDatabaseDatedAtItsStart) {
  auto clock = open("clock.db");
  const auto started = query_scalar<std::string>(clock, "SELECT datetime('now')");
  const auto folder = dir.path() / "data";
  std::filesystem::create_directory(folder);

  const auto pool = open_database(folder);

  auto connection = pool->acquire();
  EXPECT_EQ(schema_contents_of(connection.db()), replayed());
  EXPECT_EQ(query_scalar<std::int64_t>(connection.db(), "SELECT count(*) FROM schema_migrations WHERE installed_on < ?",
                                       started),
            0);
}

// The copy is written whole under another name first: one a killed start left half-written is
// written again, and never taken for the database.
TEST_F(FreshSchema, AHalfWrittenCopyLeftByAKilledStartIsWrittenAgain) {
  const auto folder = dir.path() / "data";
  std::filesystem::create_directory(folder);
  std::ofstream(folder / "zel-davud.db");
  std::ofstream(folder / "zel-davud.db.fresh") << "SQLite format 3";

  const auto pool = open_database(folder);

  auto connection = pool->acquire();
  EXPECT_EQ(schema_contents_of(connection.db()), replayed());
  EXPECT_FALSE(std::filesystem::exists(folder / "zel-davud.db.fresh"));
}

// An older database, a restored one among them, replays only what it misses, and so does a
// fresh one whose snapshot lags behind a new migration.
TEST_F(FreshSchema, OtherDatabasesReplayWhatTheyMiss) {
  auto older = open("older.db");
  run_migrations(older, up_to(40));
  run_migrations(older, all, current);
  EXPECT_EQ(schema_contents_of(older), replayed());

  auto lagging = open("lagging.db");
  auto newer = all;
  newer.push_back(make_migration("9999_later.sql", "CREATE TABLE later (id TEXT);"));
  run_migrations(lagging, newer, current);
  const auto records = schema_contents_of(lagging).records;
  ASSERT_EQ(records.size(), newer.size());
  EXPECT_EQ(records.back().version, 9999);
  EXPECT_EQ(query_scalar<std::int64_t>(lagging, "SELECT count(*) FROM sqlite_master WHERE name = 'later'"), 1);
}

// The snapshot is for an empty file only: a database holding anything else replays every migration.
TEST_F(FreshSchema, ADatabaseWithOtherTablesIsNotTakenForFresh) {
  auto db = open("other.db");
  db.exec("CREATE TABLE kept (id TEXT); INSERT INTO kept VALUES ('k')");
  EXPECT_EQ(test::commits_during(db, [&] { run_migrations(db, all, current); }), 1 + static_cast<int>(all.size()));
  EXPECT_EQ(query_scalar<std::string>(db, "SELECT id FROM kept"), "k");
  EXPECT_EQ(schema_contents_of(db).records, replayed().records);
}

}  // namespace
}  // namespace zel::db

/*
 * Tests the migration runner in two layers. MigrationRunner feeds it small handmade lists to pin
 * down order, records, refusals and rollback; Schema runs the program's embedded migrations and
 * checks the resulting tables, indexes and constraints. Tests of data changes stop at an older
 * version, insert rows, then run the full list, which continues from the records in
 * schema_migrations. Both fixtures give each test a database file of its own.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <set>

#include <fmt/format.h>

#include "db/migrations.hpp"
#include "db/statement.hpp"
#include "support/commits.hpp"
#include "support/temp_dir.hpp"

namespace zel::db {
namespace {

class MigrationRunner : public ::testing::Test {
 protected:
  MigrationRunner() : db((dir.path() / "m.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {}

  // An empty result means the run succeeded. Only MigrationError is turned into text; another
  // exception type escapes and fails the test.
  std::string error_of(std::span<const Migration> migrations) {
    try {
      run_migrations(db, migrations);
    } catch (const MigrationError& e) {
      return e.what();
    }
    return "";
  }
  bool has_table(const std::string& name) {
    return query_scalar<std::int64_t>(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                                      name) == 1;
  }
  std::vector<std::int64_t> recorded() {
    return query_all(db, "SELECT version FROM schema_migrations ORDER BY version", column<std::int64_t>("version"));
  }

  // The directory is declared before the database because members are built in this order: db's
  // initializer needs dir.path(), and db is closed before dir is destroyed.
  test::TempDir dir;
  SQLite::Database db;
  const std::vector<Migration> base{
      make_migration("0001_first_table.sql", "CREATE TABLE a (id TEXT PRIMARY KEY);"),
      make_migration("0002_second_table.sql", "CREATE TABLE b (id TEXT PRIMARY KEY);"),
  };
};

TEST_F(MigrationRunner, AppliesInOrderOnceAndRecordsEach) {
  run_migrations(db, base);
  EXPECT_TRUE(has_table("a") && has_table("b"));
  EXPECT_EQ(recorded(), (std::vector<std::int64_t>{1, 2}));
  const auto rows =
      query_all(db, "SELECT description, success, execution_time, length(checksum) AS n FROM schema_migrations",
                [](const Row& r) {
                  return std::tuple(r.get<std::string>("description"), r.get<bool>("success"),
                                    r.get<std::int64_t>("execution_time"), r.get<std::int64_t>("n"));
                });
  EXPECT_EQ(std::get<0>(rows[0]), "first table");
  for (const auto& [description, success, nanos, checksum_bytes] : rows) {
    EXPECT_TRUE(success);
    EXPECT_GE(nanos, 0);
    // length() of a blob counts bytes, not hex digits.
    EXPECT_EQ(checksum_bytes, 48);
  }

  // A second run must leave the records as they were: a migration applied or recorded again would
  // change its installation time or its duration.
  const auto before = query_all(db, "SELECT * FROM schema_migrations", [](const Row& r) {
    return r.get<std::string>("installed_on") + std::to_string(r.get<std::int64_t>("execution_time"));
  });
  run_migrations(db, base);
  EXPECT_EQ(before, query_all(db, "SELECT * FROM schema_migrations", [](const Row& r) {
              return r.get<std::string>("installed_on") + std::to_string(r.get<std::int64_t>("execution_time"));
            }));
}

// Each commit is a sync of the disk: a fresh database takes one per migration, its record
// included, and a database already up to date takes none.
TEST_F(MigrationRunner, CommitsOncePerMigrationAndNotAtAllWhenUpToDate) {
  // the records' table first
  EXPECT_EQ(test::commits_during(db, [&] { run_migrations(db, base); }), 1 + static_cast<int>(base.size()));
  EXPECT_EQ(test::commits_during(db, [&] { run_migrations(db, base); }), 0);
}

TEST_F(MigrationRunner, RefusesDatabasesThatDoNotMatchTheProgram) {
  run_migrations(db, base);
  const auto third = make_migration("0003_third.sql", "CREATE TABLE c (id TEXT);");

  // The edited text differs by one trailing space, which changes nothing in the SQL but does
  // change the checksum. The third migration is valid and pending, so the absence of table c shows
  // that the whole history is checked before anything new is applied.
  const std::vector<Migration> edited{
      base[0], make_migration("0002_second_table.sql", "CREATE TABLE b (id TEXT PRIMARY KEY); "), third};
  EXPECT_EQ(error_of(edited), "migration 2 was previously applied but has been modified");
  EXPECT_FALSE(has_table("c"));

  // Here version 2 is recorded in the database but absent from the list, as when an older program
  // opens a newer database.
  const std::vector<Migration> older{base[0], third};
  EXPECT_EQ(error_of(older), "migration 2 was previously applied but is missing in the resolved migrations");
  EXPECT_FALSE(has_table("c"));

  // This case comes last because it alters the records for good. The base list matches them in
  // version and checksum, so only the cleared success flag can cause the refusal.
  db.exec("UPDATE schema_migrations SET success = FALSE WHERE version = 2");
  const auto partial = error_of(base);
  EXPECT_TRUE(partial.starts_with("migration 2 is partially applied")) << partial;
}

TEST_F(MigrationRunner, AFailingMigrationLeavesNoTrace) {
  std::vector<Migration> migrations = base;
  // The first statement works and the second fails, so table c exists for a moment and must be
  // rolled back with the migration. Version 4 is valid but must not run after the failure;
  // versions 1 and 2 stay applied.
  migrations.push_back(make_migration("0003_broken.sql", "CREATE TABLE c (id TEXT); INSERT INTO missing VALUES (1);"));
  migrations.push_back(make_migration("0004_after.sql", "CREATE TABLE d (id TEXT);"));
  EXPECT_EQ(error_of(migrations), "while executing migrations: (code: 1) no such table: missing");
  EXPECT_FALSE(has_table("c"));
  EXPECT_FALSE(has_table("d"));
  EXPECT_EQ(recorded(), (std::vector<std::int64_t>{1, 2}));

  // Index 2 is version 3. Its failed attempt left no record, hence no old checksum to conflict
  // with, and the corrected text is accepted under the same version.
  migrations[2] = make_migration("0003_broken.sql", "CREATE TABLE c (id TEXT);");
  run_migrations(db, migrations);
  EXPECT_EQ(recorded(), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST(MigrationFiles, NamesGiveVersionAndDescription) {
  const auto m = make_migration("0026_cashier_role.sql", "SELECT 1;");
  EXPECT_EQ(m.version, 26);
  EXPECT_EQ(m.description, "cashier role");
  // In turn: no underscore after the number, a version that is not a number, and an extension
  // other than .sql.
  for (const char* bad : {"26cashier.sql", "x_y.sql", "0001_init.txt"}) {
    EXPECT_THROW(make_migration(bad, ""), std::invalid_argument) << bad;
  }
}

// The program's own migrations.
class Schema : public ::testing::Test {
 protected:
  Schema() : db((dir.path() / "s.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {}

  // Leaves the database at an older version so that a test can insert rows of that time. The later
  // run over the full list skips these migrations, since their versions and checksums match the
  // records.
  std::vector<Migration> up_to(std::int64_t version) const {
    std::vector<Migration> out;
    for (const auto& m : all) {
      if (m.version <= version) out.push_back(m);
    }
    return out;
  }
  std::set<std::string> names(const char* type) {
    // Names starting with sqlite_ are the engine's own, such as the automatic indexes behind
    // UNIQUE and PRIMARY KEY constraints.
    const auto list = query_all(db, "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'",
                                column<std::string>("name"), std::string(type));
    return {list.begin(), list.end()};
  }

  test::TempDir dir;
  SQLite::Database db;
  const std::vector<Migration> all = embedded_migrations();
};

TEST_F(Schema, VersionsAreTheKnownSequence) {
  std::vector<std::int64_t> versions;
  for (const auto& m : all) versions.push_back(m.version);
  std::vector<std::int64_t> expected;
  // Versions 23 and 24 do not exist, which leaves 43 migrations. A new migration must raise the
  // upper bound here.
  for (std::int64_t v = 1; v <= 45; ++v) {
    if (v != 23 && v != 24) expected.push_back(v);
  }
  EXPECT_EQ(versions, expected);
}

// The checksums are taken at build time; the records of every database hold the text's own.
TEST_F(Schema, BuiltChecksumsAreThoseOfTheTexts) {
  for (const auto& m : all) {
    // The description holds spaces where a file name has underscores, so this name gives the right
    // version but may differ from the file's. The comparison relies on the checksum depending on
    // the text alone.
    const std::string name = fmt::format("{:04}_{}.sql", m.version, m.description);
    EXPECT_EQ(m.checksum, make_migration(name, m.sql).checksum) << name;
  }
}

TEST_F(Schema, FreshDatabaseGetsTheFullSchema) {
  run_migrations(db, all);
  auto tables = names("table");
  // The runner's own table is taken out first, so the count covers only what the migrations
  // create. A migration that adds or drops a table must change it.
  tables.erase("schema_migrations");
  EXPECT_EQ(tables.size(), 63u);
  EXPECT_EQ(tables.count("dashboard_layouts"), 0u);
  for (const char* t : {"users", "orders", "payments", "table_services", "waitlist_assignments", "print_jobs"}) {
    EXPECT_EQ(tables.count(t), 1u) << t;
  }
  const auto indexes = names("index");
  for (const char* index : {"idx_orders_status",
                            "idx_activity_log_created",
                            "idx_connected_devices_ip_ua",
                            "idx_table_holds_active_table",
                            "idx_waitlist_assign_active_table",
                            "idx_waitlist_assign_active_entry",
                            "idx_orders_idempotency",
                            "idx_payments_idempotency",
                            "idx_table_sessions_active_table",
                            "idx_day_closures_date",
                            "idx_table_services_open_table",
                            "idx_table_services_table",
                            "idx_connected_devices_seen",
                            "idx_payments_created",
                            "idx_orders_created",
                            "idx_expenses_created",
                            "idx_stock_movements_created",
                            "idx_feedback_order",
                            "idx_orders_open_deliveries",
                            "idx_orders_table_created",
                            "idx_delivery_orders_live",
                            "idx_waitlist_entries_live"}) {
    EXPECT_EQ(indexes.count(index), 1u) << index;
  }
  // integrity_check answers with the single row "ok" when it finds nothing, while
  // foreign_key_check returns one row per violation, so no row at all is the good result.
  EXPECT_EQ(query_scalar<std::string>(db, "PRAGMA integrity_check"), "ok");
  EXPECT_FALSE(query_optional(db, "PRAGMA foreign_key_check", [](const Row&) { return 1; }));

  // Columns come in table order and ALTER TABLE adds new ones at the end, so the last name tells
  // whether the latest added column survived any rebuild of the table.
  const auto columns = query_all(db, "SELECT name FROM pragma_table_info('users')", column<std::string>("name"));
  EXPECT_EQ(columns.back(), "recovery_email_verified_at");
  // Both inserts leave username out, and NULLs do not collide under a UNIQUE constraint. With
  // different ids as well, the role is what separates the accepted row from the refused one.
  EXPECT_NO_THROW(db.exec("INSERT INTO users (id, name, role, created_at) VALUES ('l', 'Livreur', 'livreur', 'x')"));
  EXPECT_THROW(db.exec("INSERT INTO users (id, name, role, created_at) VALUES ('b', 'B', 'Admin', 'x')"),
               SQLite::Exception);
}

TEST_F(Schema, RoleRebuildsKeepEveryReference) {
  // With foreign keys on, SQLite deletes a table's rows before dropping it, which can cascade to
  // the rows that refer to them or clear their references. One override and one log entry pointing
  // at u1 would reveal such a loss when a later migration rebuilds users.
  run_migrations(db, up_to(25));
  db.exec(R"(
    INSERT INTO users (id, name, role, username, created_at) VALUES ('u1', 'Awa', 'serveur', 'awa', 't');
    INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES ('p1', 'u1', 'orders.cancel', 1);
    INSERT INTO activity_log (id, user_id, action, module, created_at) VALUES ('a1', 'u1', 'auth.login', 'auth', 't');
  )");
  run_migrations(db, all);
  EXPECT_EQ(query_scalar<std::string>(db, "SELECT user_id FROM permissions_overrides WHERE id = 'p1'"), "u1");
  EXPECT_EQ(query_scalar<std::string>(db, "SELECT user_id FROM activity_log WHERE id = 'a1'"), "u1");
  EXPECT_EQ(query_scalar<std::string>(db, "SELECT name FROM users WHERE id = 'u1'"), "Awa");
}

TEST_F(Schema, OnlyTheNewestActiveGuestSessionOfATableSurvives) {
  run_migrations(db, up_to(27));
  // At version 27 a table may still have two active sessions. Of these, 'new' was created at 11:00
  // and 'old' at 10:00; the later migrations keep the first active and mark the second closed
  // rather than deleting it.
  db.exec(R"(
    INSERT INTO table_zones (id, name) VALUES ('z', 'Salle');
    INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) VALUES ('t', 'z', '1', 'qr', 't');
    INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at)
      VALUES ('old', 't', 'g1', 'active', '2026-01-01T10:00:00Z', '2026-01-01T14:00:00Z'),
             ('new', 't', 'g2', 'active', '2026-01-01T11:00:00Z', '2026-01-01T15:00:00Z');
  )");
  run_migrations(db, all);
  EXPECT_EQ(query_scalar<std::string>(db, "SELECT status FROM table_sessions WHERE id = 'new'"), "active");
  EXPECT_EQ(query_scalar<std::string>(db, "SELECT status FROM table_sessions WHERE id = 'old'"), "closed");
}

}  // namespace
}  // namespace zel::db

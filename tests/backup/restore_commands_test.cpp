#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <fstream>
#include <iterator>

#include "backup/backups.hpp"
#include "backup/stage_restore.hpp"
#include "commands/backup_commands.hpp"
#include "commands/fixture.hpp"
#include "db/statement.hpp"
#include "support/staff.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

struct ActivityRow {
  std::optional<std::string> user_id;
  std::optional<std::string> detail;
};

class Restore : public test::CommandsTest {
 protected:
  Restore()
      : test::CommandsTest(test::with_run(commands::desktop_commands(), "restart_app",
                                          commands::restart_app_with([this] { ++restarts; }))) {}

  // The table of the program, whose restore also runs before the start-up built its state.
  std::vector<commands::CommandSpec> program_commands() {
    auto table = commands::desktop_commands();
    commands::restore_without_state(table, state().data_dir);
    return table;
  }

  fs::path marker() const { return state().data_dir / "restore_pending.flag"; }

  std::vector<ActivityRow> scheduled() {
    auto connection = state().pool->acquire();
    return db::query_all(connection.db(),
                         "SELECT user_id, detail FROM activity_log WHERE action = 'backup.restore_scheduled' "
                         "AND module = 'sauvegarde' ORDER BY created_at",
                         [](const db::Row& row) {
                           return ActivityRow{row.get<std::optional<std::string>>("user_id"),
                                              row.get<std::optional<std::string>>("detail")};
                         });
  }

  // A copy of the live database, then a mark in the live one that the copy lacks.
  std::string backup_then_mark() {
    const auto path = value_of("backup_now")["path"].get<std::string>();
    clock->advance(1s);
    test::run_sql(state(), "INSERT INTO app_settings (key, value, updated_at) VALUES ('apres', '1', 'x')");
    return path;
  }

  bool has_mark() {
    auto connection = state().pool->acquire();
    return db::query_scalar<std::int64_t>(connection.db(),
                                          "SELECT count(*) AS n FROM app_settings WHERE key = 'apres'") == 1;
  }

  int restarts = 0;
};

TEST_F(Restore, OnlyASoundDatabaseOfThisSystemIsStaged) {
  const auto dir = state().data_dir.parent_path() / (state().data_dir.filename().string() + "-choix");
  fs::create_directories(dir);
  const auto text = dir / "notes.db";
  std::ofstream(text) << "ceci n'est pas une base, meme avec son extension";
  const auto foreign = dir / "autre.db";
  SQLite::Database(foreign.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE t (x)");
  const auto newer = fs::path(value_of("backup_now")["path"].get<std::string>());
  {
    SQLite::Database db(newer.string(), SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
        "VALUES (9999, 'plus tard', 1, x'00', 0)");
  }
  for (const auto& file : {text, foreign, newer}) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(error_of("schedule_restore", {{"filePath", file.string()}}), backup::kNotADatabase);
  }
  EXPECT_NE(error_of("schedule_restore", {{"filePath", (dir / "absent.db").string()}}).find("No such file"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(scheduled().empty());
  fs::remove_all(dir);
}

TEST_F(Restore, StagingWritesTheMarkerAndAnActivityRowForAKnownOrNoUser) {
  const auto path = value_of("backup_now")["path"].get<std::string>();
  const auto admin = test::add_staff(state(), {.name = "Awa", .role = "admin"});
  const std::vector<std::pair<json, std::optional<std::string>>> cases = {
      {{{"filePath", path}}, std::nullopt},
      {{{"filePath", path}, {"userId", nullptr}}, std::nullopt},
      {{{"filePath", path}, {"userId", admin}}, admin},
  };
  for (const auto& [args, user] : cases) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(value_of("schedule_restore", args), nullptr);
    EXPECT_EQ(test::read_file(marker()), path);
    const auto rows = scheduled();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().user_id, user);
    EXPECT_EQ(rows.back().detail, path);
  }
  // An id that names no account still stages; the row it would label is refused and dropped.
  fs::remove(marker());
  EXPECT_EQ(value_of("schedule_restore", {{"filePath", path}, {"userId", "inconnu"}}), nullptr);
  EXPECT_EQ(test::read_file(marker()), path);
  EXPECT_EQ(scheduled().size(), cases.size());
}

// A start that a damaged database refused keeps its windows, and its commands, without the state:
// the program's restore is staged all the same, with no row in that database, while the commands
// that need the database are refused; once the state is there, it is staged as before.
TEST_F(Restore, TheProgramsRestoreIsStagedBeforeItsStartBuiltTheStateAsAfter) {
  const auto path = value_of("backup_now")["path"].get<std::string>();
  commands::Dispatcher program(workers, app, program_commands());
  const auto staged = test::call_command(program, "schedule_restore", {{"filePath", path}});
  ASSERT_TRUE(staged && staged->ok) << (staged ? staged->error : "not handled");
  EXPECT_EQ(test::read_file(marker()), path);
  EXPECT_TRUE(scheduled().empty());
  const auto backup = test::call_command(program, "backup_now");
  ASSERT_TRUE(backup && !backup->ok);
  EXPECT_EQ(backup->error, "etat de l'application indisponible pour la commande backup_now");

  fs::remove(marker());
  program.register_state(state());
  const auto with_state = test::call_command(program, "schedule_restore", {{"filePath", path}});
  ASSERT_TRUE(with_state && with_state->ok) << (with_state ? with_state->error : "not handled");
  EXPECT_EQ(test::read_file(marker()), path);
  EXPECT_EQ(scheduled().size(), 1u);
}

TEST_F(Restore, TheNextStartRestoresTheStagedFileEvenFromAHandEditedMarker) {
  const auto path = backup_then_mark();
  ASSERT_TRUE(has_mark());
  EXPECT_EQ(value_of("schedule_restore", {{"filePath", path}}), nullptr);
  std::ofstream(marker(), std::ios::app) << "\r\n";

  dispatcher.register_state(AppState{});  // the old pool closes with the server's
  server.restart();
  EXPECT_FALSE(has_mark());
  EXPECT_FALSE(fs::exists(marker()));
}

// The restored database knows only the backups made before its own copy: the start that applies
// it records the files it does not list, each at the time in its name, and the next start none.
TEST_F(Restore, AfterARestoreTheListStillNamesEveryBackupFile) {
  const auto first = value_of("backup_now");
  clock->advance(1h);
  const auto second = value_of("backup_now");
  const auto folder = fs::path(first["path"].get<std::string>()).parent_path();
  std::ofstream(folder / "zel-resto-latest.db") << "not named by a time";
  std::ofstream(folder / "notes.txt") << "not a backup";
  EXPECT_EQ(value_of("schedule_restore", {{"filePath", first["path"]}}), nullptr);

  dispatcher.register_state(AppState{});  // the old pool closes with the server's
  server.restart();
  dispatcher.register_state(server.state());
  const auto listed = value_of("list_backups");
  ASSERT_EQ(listed.size(), 2u) << listed;
  const std::pair<json, const char*> expected[] = {{second, "2026-03-14T21:30:05+00:00"},
                                                   {first, "2026-03-14T20:30:05+00:00"}};
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const auto& [made, time] = expected[i];
    EXPECT_EQ(listed[i]["file_path"], made["path"]);
    EXPECT_EQ(listed[i]["size_bytes"], made["size_bytes"]);
    EXPECT_EQ(listed[i]["backup_type"], "manuel");
    EXPECT_EQ(listed[i]["created_at"], time);
  }

  dispatcher.register_state(AppState{});
  server.restart();
  dispatcher.register_state(server.state());
  EXPECT_EQ(value_of("list_backups"), listed);
}

// A backup's row is written once its copy is whole, after the second its file is named by: a file
// listed after a restore takes its copy's own time, so that a backup of the next moment is still
// listed first.
TEST_F(Restore, ABackupListedFromItsFileIsTimedAsPreciselyAsARow) {
  const auto folder = state().data_dir / "backups";
  fs::create_directories(folder);
  test::run_sql(state(),
                "INSERT INTO backups (id, file_path, backup_type, size_bytes, created_at) VALUES ('known', ?, "
                "'manuel', 1, '2026-03-14T10:00:05.800+00:00')",
                (folder / "zel-resto-20260314-100004.db").string());
  const auto next = folder / "zel-resto-20260314-100005.db";
  std::ofstream(next) << "copy";
  const auto written = parse_rfc3339("2026-03-14T10:00:05.900Z").value();
  fs::last_write_time(next, std::chrono::file_clock::from_sys(written));

  backup::record_unlisted_backups(*state().pool, state().data_dir);

  const auto listed = value_of("list_backups");
  ASSERT_EQ(listed.size(), 2u) << listed;
  EXPECT_EQ(listed[0]["file_path"], next.string());
  EXPECT_EQ(listed[0]["created_at"], "2026-03-14T10:00:05.900+00:00");
}

TEST_F(Restore, RestartBacksUpFirstAndRestartsEvenWhenTheBackupFails) {
  EXPECT_EQ(value_of("restart_app"), nullptr);
  EXPECT_EQ(restarts, 1);
  const auto listed = value_of("list_backups");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["backup_type"], "manuel");

  // Same second: the backup fails on the existing file.
  EXPECT_EQ(value_of("restart_app"), nullptr);
  EXPECT_EQ(restarts, 2);
  EXPECT_EQ(value_of("list_backups").size(), 1u);
}

}  // namespace
}  // namespace zel

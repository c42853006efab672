// What a process killed in the middle of a backup or of a restore leaves on disk, and what the
// program makes of it when it starts again.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.hpp"
#include "backup/pending_restore.hpp"
#include "backup/restore_marker.hpp"
#include "db/statement.hpp"
#include "support/child_process.hpp"
#include "support/held_port.hpp"
#include "support/staff.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;

// Starts the program on the folder, waits until it serves, and stops it.
void start_and_stop(const fs::path& data_dir) {
  const auto port = test::free_port();
  test::ChildProcess program({.args = test::headless_args(data_dir, port)});
  ASSERT_TRUE(test::wait_until_answering(port)) << test::log_text(data_dir);
}

TEST(InterruptedBackup, TheNextStartRemovesTheUnfinishedFilesAndKeepsTheBackups) {
  const test::TempDir dir;
  const auto folder = dir.path() / "backups";
  fs::create_directories(folder);
  const std::vector<std::pair<fs::path, bool>> files = {
      // the file, and whether the start removes it
      {folder / "zel-resto-20260101-110000.db", false},
      {folder / "zel-resto-20260101-120000.db.partial", true},  // killed while the engine wrote it
      {folder / "zel-resto-20260101-120000.db.partial-journal", true},
      {folder / "zel-resto-20260101-130000.db", false},  // killed once named, before the partial name went
      {folder / "zel-resto-20260101-130000.db.partial", true},
      {folder / "zel-resto-20260101-140000.db-journal", false},  // a journal, but not of a partial copy
      {folder / "notes.txt", false},
      {dir.path() / ".restore_pending.Ab12Cd", true},  // a marker's draft, killed before its rename
      {dir.path() / "restore_pending.flag.txt", false},
  };
  for (const auto& [file, removed] : files) std::ofstream(file) << "SQLite format 3";

  start_and_stop(dir.path());

  const auto log = test::log_text(dir.path());
  for (const auto& [file, removed] : files) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(fs::exists(file), !removed);
    const auto line = (file.parent_path() == folder ? "Zel Davud: sauvegarde inachevee supprimee: "
                                                    : "Zel Davud: marqueur de restauration inacheve supprime: ") +
                      file.string() + "\n";
    EXPECT_EQ(log.find(line) != std::string::npos, removed);
  }
}

// The files of a restore, made once: the backup to restore, the kept copy of an earlier restore,
// and the live database as a kill leaves it, its last change still in its journal.
class InterruptedRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      const auto state = build_app_state(scratch.path());
      test::run_sql(state, "INSERT INTO app_settings VALUES ('probe', 'older', 'x')");
      test::run_sql(state, "VACUUM INTO ?", file("older.db").string());
      test::run_sql(state, "UPDATE app_settings SET value = 'backup' WHERE key = 'probe'");
      test::run_sql(state, "VACUUM INTO ?", file("backup.db").string());
      test::run_sql(state, "UPDATE app_settings SET value = 'live, before its journal' WHERE key = 'probe'");
    }
    SQLite::Database live(file("zel-davud.db").string(), SQLite::OPEN_READWRITE);
    live.exec("PRAGMA wal_autocheckpoint=0");
    live.exec("UPDATE app_settings SET value = 'live' WHERE key = 'probe'");
    fs::copy_file(file("zel-davud.db"), file("live.db"));
    fs::copy_file(file("zel-davud.db-wal"), file("live.db-wal"));
    std::string head(4096, '\0');
    std::ifstream(file("backup.db"), std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(file("half.db"), std::ios::binary) << head;
  }

  fs::path file(const std::string& name) const { return scratch.path() / name; }

  // The probe of the database at `path`, its journal replayed.
  static std::string probe(const fs::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
    return db::query_scalar<std::string>(db, "SELECT value FROM app_settings WHERE key = 'probe'");
  }

  test::TempDir scratch;
};

TEST_F(InterruptedRestore, AStartKilledAtAnyStepIsFinishedByTheNextAndKeepsTheDatabaseOfBefore) {
  const std::string db = "zel-davud.db";
  const std::string wal = "zel-davud.db-wal";
  const std::string kept = "zel-davud.db.before-restore";
  const std::string kept_wal = "zel-davud.db.before-restore-wal";
  const std::string copy = "zel-davud.db.restoring";
  using Step = backup::RestoreStep;
  struct Case {
    std::string name;
    Step marked;
    std::vector<std::pair<std::string, std::string>> files;  // name in the data folder, file made
  };
  const std::vector<Case> cases = {
      {"while copying", Step::Staged, {{db, "live.db"}, {wal, "live.db-wal"}, {kept, "older.db"}, {copy, "half.db"}}},
      {"once copied", Step::Staged, {{db, "live.db"}, {wal, "live.db-wal"}, {kept, "older.db"}, {copy, "backup.db"}}},
      {"once the copy was marked whole", Step::Copied, {{db, "live.db"}, {wal, "live.db-wal"}, {copy, "backup.db"}}},
      {"between the database and its journal",
       Step::Copied,
       {{kept, "live.db"}, {wal, "live.db-wal"}, {copy, "backup.db"}}},
      {"once the database was set aside",
       Step::Copied,
       {{kept, "live.db"}, {kept_wal, "live.db-wal"}, {copy, "backup.db"}}},
      {"before the marker went", Step::Copied, {{db, "backup.db"}, {kept, "live.db"}, {kept_wal, "live.db-wal"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    for (const auto& [name, made] : c.files) fs::copy_file(file(made), dir.path() / name);
    backup::write_restore_marker(dir.path(), {file("backup.db"), c.marked, {}});

    start_and_stop(dir.path());

    EXPECT_EQ(probe(dir.path() / db), "backup");
    EXPECT_EQ(probe(dir.path() / kept), "live");
    EXPECT_FALSE(fs::exists(dir.path() / backup::kRestoreMarker));
    EXPECT_FALSE(fs::exists(dir.path() / copy));
    EXPECT_NE(test::log_text(dir.path()).find("Zel Davud: restauration de sauvegarde appliquee au demarrage"),
              std::string::npos);
  }
}

// The start that applies a restore lists the backups that the restored database does not know
// before its marker goes: killed in between, the next start lists them.
TEST_F(InterruptedRestore, AStartKilledBeforeListingTheLaterBackupsListsThemAtTheNext) {
  const test::TempDir dir;
  fs::copy_file(file("live.db"), dir.path() / "zel-davud.db");
  fs::copy_file(file("live.db-wal"), dir.path() / "zel-davud.db-wal");
  fs::create_directories(dir.path() / "backups");
  fs::copy_file(file("backup.db"), dir.path() / "backups" / "zel-resto-20260101-120000.db");
  backup::write_restore_marker(dir.path(), {file("backup.db"), backup::RestoreStep::Staged, {}});
  // What the killed start did: the restored database in place, nothing listed yet.
  ASSERT_EQ(backup::apply_pending_restore(dir.path(), Instant{}).outcome, backup::RestoreOutcome::Applied);

  start_and_stop(dir.path());

  SQLite::Database db((dir.path() / "zel-davud.db").string());
  EXPECT_EQ(db::query_scalar<std::int64_t>(
                db, "SELECT count(*) FROM backups WHERE file_path LIKE '%/backups/zel-resto-20260101-120000.db'"),
            1);
  EXPECT_FALSE(fs::exists(dir.path() / backup::kRestoreMarker));
}

}  // namespace
}  // namespace zel

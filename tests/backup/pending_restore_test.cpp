/*
 * Runs the start-up step that swaps the live database for a staged backup, on real files in a
 * temporary folder. A test lays out the files, writes a marker naming the source, or none, and
 * calls apply. Since every database made here holds its own name as a row, reading that row back
 * tells which file ended up where. The marker stays at its last step after a success, goes when
 * the source is refused, and stays as written when the step throws. The last test checks the
 * header test alone.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backup/pending_restore.hpp"
#include "backup/restore_marker.hpp"
#include "db/open.hpp"
#include "db/statement.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;
using backup::RestoreOutcome;
using backup::RestoreResult;

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// test reads it. An existing file is emptied first, and binary mode keeps line ends as given.
void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Stamps the files of the restores these tests make.
const Instant kRestoreTime = parse_rfc3339("2026-03-14T10:00:00Z").value();

// A database holding one row that names it.
void make_database(const fs::path& path, const std::string& name) {
  // The table is created without IF NOT EXISTS, so this throws on a file that already has an
  // origin table. It can add the table to an existing database, which SetUp relies on.
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("CREATE TABLE origin (name TEXT)");
  db::exec(db, "INSERT INTO origin VALUES (?)", name);
}

// The fixed time makes the names of files set aside predictable: they end in 20260314-100000.
RestoreResult apply(const fs::path& data_dir) { return backup::apply_pending_restore(data_dir, kRestoreTime); }

std::vector<std::string> names_in(const fs::path& path) {
  // Opened read-only, SQLite fails on a missing file instead of creating an empty one, so a lost
  // database cannot pass for an empty one.
  SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
  return db::query_all(db, "SELECT name FROM origin ORDER BY rowid", db::column<std::string>("name"));
}

class PendingRestore : public ::testing::Test {
 protected:
  fs::path data() const { return dir.path() / "data"; }
  fs::path database() const { return data() / "zel-davud.db"; }
  fs::path marker() const { return data() / "restore_pending.flag"; }
  // The marker at its last step, which the start removes once it has listed the backups.
  bool marked_done() const {
    // False both without a marker and at an earlier step, so a true result also shows that apply
    // left the marker in place.
    const auto marked = backup::read_restore_marker(data());
    return marked && marked->step == backup::RestoreStep::Copied;
  }
  fs::path kept() const { return data() / "zel-davud.db.before-restore"; }

  // The live database is one of the program's, which the start would take.
  void SetUp() override {
    fs::create_directories(data());
    // The program's own schema has to come first. A file with nothing but the origin table is the
    // "another program's" case below, which is set aside as unusable.
    db::open_database(data());
    make_database(database(), "live");
  }

  test::TempDir dir;
};

TEST_F(PendingRestore, WithoutAMarkerNothingHappens) {
  EXPECT_EQ(apply(data()).outcome, RestoreOutcome::NoMarker);
  EXPECT_EQ(names_in(database()), std::vector<std::string>{"live"});
  EXPECT_FALSE(fs::exists(kept()));
}

TEST_F(PendingRestore, ReplacesTheDatabaseAndKeepsThePreviousOneWithItsJournal) {
  const auto backup_file = dir.path() / "backup.db";
  make_database(backup_file, "backup");
  {
    // A live database whose last change still sits in its journal, as after a crash.
    SQLite::Database live(database().string(), SQLite::OPEN_READWRITE);
    live.exec("PRAGMA journal_mode=WAL");
    // With automatic checkpoints off, the inserted row stays in the -wal file instead of being
    // folded into the database.
    live.exec("PRAGMA wal_autocheckpoint=0");
    live.exec("INSERT INTO origin VALUES ('in the journal')");
    // Both files are copied while the connection is open: closing the last connection checkpoints
    // the journal and deletes it, and the crash state would be gone.
    fs::copy_file(database(), dir.path() / "snapshot.db");
    fs::copy_file(fs::path(database().string() + "-wal"), dir.path() / "snapshot.db-wal");
  }
  // Puts the crash state back over the database that the close had folded together. The -wal copy
  // has no overwrite option and would throw if the close had left one there.
  fs::copy_file(dir.path() / "snapshot.db", database(), fs::copy_options::overwrite_existing);
  fs::copy_file(dir.path() / "snapshot.db-wal", database().string() + "-wal");
  write_file(database().string() + "-shm", "stale index");
  // Written by hand, with a line end and blanks around the path.
  write_file(marker(), "  " + backup_file.string() + "\n");

  const auto result = apply(data());

  EXPECT_EQ(result.outcome, RestoreOutcome::Applied);
  // Equality with the plain path shows that the blanks and the line end in the marker were
  // trimmed.
  EXPECT_EQ(result.source, backup_file);
  EXPECT_EQ(names_in(database()), std::vector<std::string>{"backup"});
  // An old journal left beside the new file would be in the place where SQLite looks for the new
  // file's own journal.
  EXPECT_FALSE(fs::exists(database().string() + "-wal"));
  EXPECT_FALSE(fs::exists(database().string() + "-shm"));
  EXPECT_TRUE(marked_done());
  EXPECT_FALSE(fs::exists(database().string() + ".restoring"));
  // The second row existed only in the -wal file, so reading it here proves that the journal moved
  // along with the database.
  EXPECT_EQ(names_in(kept()), (std::vector<std::string>{"live", "in the journal"}));
  EXPECT_TRUE(fs::exists(backup_file));
}

// A live database that the start would not take may hold the only copy of the day's data: it
// goes aside whole, under a name that says so and that no other restore takes, and the kept copy
// of an earlier restore stays.
TEST_F(PendingRestore, AnUnusableLiveDatabaseIsKeptWithItsCompanionsAndTheEarlierKeptCopyStays) {
  const auto backup_file = dir.path() / "backup.db";
  make_database(backup_file, "backup");
  make_database(kept(), "older");
  const auto stamp = data() / "zel-davud.db.unusable-20260314-100000";
  struct Case {
    const char* name;
    std::function<void()> make_live;
    fs::path kept_as;  // restored in the same second as the one before
  };
  // The order matters: both cases run in one folder at one fixed time, so the first takes the
  // plain stamp and the second has to fall back to the name ending in -2.
  const std::vector<Case> cases = {
      {"damaged", [&] { write_file(database(), std::string(4096, 'x')); }, stamp},
      {"another program's", [&] { make_database(database(), "foreign"); }, stamp.string() + "-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // After the first case the live file is the restored backup, which has an origin table;
    // make_database would fail on it.
    fs::remove(database());
    c.make_live();
    write_file(database().string() + "-wal", std::string("journal of ") + c.name);
    write_file(database().string() + "-shm", std::string("index of ") + c.name);
    std::vector<std::string> live;
    // Read before the restore, in the order database, -wal, -shm; the same order is used
    // afterwards, so the two vectors compare file by file.
    for (const char* companion : {"", "-wal", "-shm"}) live.push_back(test::read_file(database().string() + companion));
    write_file(marker(), backup_file.string());

    const auto result = apply(data());

    EXPECT_EQ(result.outcome, RestoreOutcome::Applied);
    EXPECT_EQ(result.unusable_kept, c.kept_as);
    std::vector<std::string> moved;
    for (const char* companion : {"", "-wal", "-shm"}) moved.push_back(test::read_file(c.kept_as.string() + companion));
    EXPECT_EQ(moved, live);
    EXPECT_EQ(names_in(database()), std::vector<std::string>{"backup"});
    EXPECT_FALSE(fs::exists(database().string() + "-wal"));
    EXPECT_FALSE(fs::exists(database().string() + "-shm"));
    // Only a usable live database goes to the before-restore name, so the older copy there is not
    // overwritten.
    EXPECT_EQ(names_in(kept()), std::vector<std::string>{"older"});
    EXPECT_TRUE(marked_done());
  }
}

// Killed between two of the moves: the next start takes the marker's name for the rest.
TEST_F(PendingRestore, AStartKilledWhileSettingAnUnusableDatabaseAsideMovesTheRestUnderTheSameName) {
  const auto backup_file = dir.path() / "backup.db";
  make_database(backup_file, "backup");
  fs::copy_file(backup_file, database().string() + ".restoring");
  const auto aside = data() / "zel-davud.db.unusable-20260101-000000";
  write_file(aside, "damaged");
  // With the database already under its aside name and its -wal still under the live one, the
  // folder looks as it does between two moves.
  fs::remove(database());
  write_file(database().string() + "-wal", "its journal");
  backup::write_restore_marker(data(), {backup_file, backup::RestoreStep::SettingAside, aside});

  const auto result = apply(data());

  EXPECT_EQ(result.outcome, RestoreOutcome::Applied);
  // The name carries January's stamp, not the one kRestoreTime would give, so it can only come
  // from the marker.
  EXPECT_EQ(result.unusable_kept, aside);
  EXPECT_EQ(test::read_file(aside), "damaged");
  EXPECT_EQ(test::read_file(aside.string() + "-wal"), "its journal");
  EXPECT_EQ(names_in(database()), std::vector<std::string>{"backup"});
  EXPECT_FALSE(fs::exists(database().string() + "-wal"));
  EXPECT_TRUE(marked_done());
}

TEST_F(PendingRestore, AMissingOrForeignFileLeavesTheDatabaseAloneAndDropsTheMarker) {
  const auto text_file = dir.path() / "notes.db";
  write_file(text_file, "this is not a database, only some text");
  const auto short_file = dir.path() / "short.db";
  // The header text without its closing NUL: 15 bytes, one short of the 16 needed.
  write_file(short_file, std::string("SQLite format 3", 15));
  // An empty path counts as missing, while a folder exists and is refused as no database. The
  // marker is rewritten for each case because each refusal removes it.
  const std::vector<std::pair<fs::path, RestoreOutcome>> cases = {
      {dir.path() / "gone.db", RestoreOutcome::SourceMissing},
      {"", RestoreOutcome::SourceMissing},
      {text_file, RestoreOutcome::NotADatabase},
      {short_file, RestoreOutcome::NotADatabase},
      {dir.path(), RestoreOutcome::NotADatabase},
  };
  for (const auto& [source, outcome] : cases) {
    write_file(marker(), source.string());
    EXPECT_EQ(apply(data()).outcome, outcome) << source;
    EXPECT_EQ(names_in(database()), std::vector<std::string>{"live"}) << source;
    EXPECT_FALSE(fs::exists(marker())) << source;
    EXPECT_FALSE(fs::exists(kept())) << source;
  }
}

TEST_F(PendingRestore, AFailedCopyKeepsTheMarkerAndTheDatabase) {
  const auto backup_file = dir.path() / "backup.db";
  make_database(backup_file, "backup");
  write_file(marker(), backup_file.string());
  // The staging name is taken by a folder, so the copy cannot be made.
  fs::create_directory(database().string() + ".restoring");

  EXPECT_THROW(apply(data()), std::runtime_error);
  // Unlike a refused source, a copy that fails leaves the marker, so the request is still there
  // for a later start.
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_EQ(names_in(database()), std::vector<std::string>{"live"});
  EXPECT_FALSE(fs::exists(kept()));
}

TEST_F(PendingRestore, AMarkerThatIsNotTextStopsTheStart) {
  // The bytes ff and fe never occur in UTF-8, so no path can be read from this marker. It has to
  // throw, not drop the request as it does for a missing source.
  write_file(marker(), "\xff\xfe/tmp/x.db");
  EXPECT_THROW(apply(data()), std::runtime_error);
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_EQ(names_in(database()), std::vector<std::string>{"live"});
}

TEST(SqliteHeader, OnlyTheSixteenHeaderBytesCount) {
  test::TempDir dir;
  // Lengths are given because a string built from a bare literal stops at the first NUL. The
  // fourth case has 16 bytes but a space where the NUL belongs.
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string("SQLite format 3\0", 16), true},
      {std::string("SQLite format 3\0 and anything", 30), true},
      {std::string("SQLite format 3", 15), false},
      {std::string("SQLite format 3 ", 16), false},
      {"", false},
  };
  for (const auto& [bytes, accepted] : cases) {
    write_file(dir.path() / "f", bytes);
    EXPECT_EQ(backup::has_sqlite_header(dir.path() / "f"), accepted) << bytes;
  }
  EXPECT_FALSE(backup::has_sqlite_header(dir.path() / "missing"));
}

}  // namespace
}  // namespace zel

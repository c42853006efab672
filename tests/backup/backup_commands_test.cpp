/*
 * Runs the local backup commands through the dispatcher and checks a backup in three places: the
 * command's reply, the file in the backups folder and the row that list_backups returns. The file
 * name comes from the fixture's clock, cut to the second, so two backups without a clock move
 * between them compete for one name. The failure tests therefore also look at what stays behind:
 * the earlier file and row, or an empty list.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <SQLiteCpp/Database.h>

#include <fstream>
#include <future>

#include "commands/fixture.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "support/local_zone.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class Backups : public test::CommandsTest {
 protected:
  // Goes through the pool that the state holds, so the commands called next see the change.
  template <class... Args>
  void exec(const char* sql, const Args&... args) {
    db::write(*state().pool, [&](db::Database& db) { return db::exec(db, sql, args...); });
  }
  fs::path folder() const { return state().data_dir / "backups"; }
};

// kStart is 20:30:05 UTC, 23:30:05 here.
class BackupsThreeHoursAhead : public Backups {
 protected:
  // Etc names carry the reversed sign: GMT-3 is three hours ahead of UTC.
  test::LocalZone ahead{"Etc/GMT-3"};
};

TEST_F(BackupsThreeHoursAhead, ABackupIsNamedAfterTheUtcTimeAndRecordedAsManual) {
  // The folder is absent at first, so the backup command has to make it.
  ASSERT_FALSE(fs::exists(folder()));

  const auto info = value_of("backup_now");
  // A name built from local time would end in 233005.
  const auto path = folder() / "zel-resto-20260314-203005.db";
  // created_at keeps the milliseconds, .250, which the file name drops.
  EXPECT_EQ(info, (json{{"path", path.string()},
                        {"size_bytes", fs::file_size(path)},
                        {"created_at", "2026-03-14T20:30:05.250+00:00"}}));
  const auto listed = value_of("list_backups");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["file_path"], path.string());
  EXPECT_EQ(listed[0]["backup_type"], "manuel");
  EXPECT_EQ(listed[0]["created_at"], info["created_at"]);
  EXPECT_EQ(listed[0]["size_bytes"], info["size_bytes"]);
}

// A backup holds the staff's password hashes, as the database does; the copy is made under its
// partial name and then linked, so the partial file had the same mode.
TEST_F(Backups, ABackupIsReadableByItsOwnerAlone) {
  const auto info = value_of("backup_now");
  struct stat file {};
  ASSERT_EQ(::stat(info["path"].get<std::string>().c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(file.st_nlink, 1u);  // the partial name is gone
}

TEST_F(Backups, TheCopyHoldsChangesStillInTheWriteAheadLog) {
  exec("INSERT INTO app_settings (key, value, updated_at) VALUES ('marque', '\"juste avant\"', 'x')");
  // Proves the premise: with an empty log, copying the main file alone would pass too.
  ASSERT_GT(fs::file_size(state().data_dir / "zel-davud.db-wal"), 0u);

  const auto info = value_of("backup_now");
  SQLite::Database copy(info["path"].get<std::string>(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db::query_scalar<std::string>(copy, "SELECT value FROM app_settings WHERE key = 'marque'"),
            "\"juste avant\"");
  // A -wal beside the copy would mean that part of its content lives outside the file.
  EXPECT_FALSE(fs::exists(info["path"].get<std::string>() + "-wal"));
}

TEST_F(Backups, ASecondBackupInTheSameSecondFailsAndLeavesTheFirst) {
  const auto first = value_of("backup_now");
  // The clock goes from 05.250 to 05.750, and the name has no fraction, so both backups want the
  // same file.
  clock->advance(500ms);  // still 20:30:05
  EXPECT_FALSE(error_of("backup_now").empty());
  const auto listed = value_of("list_backups");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["file_path"], first["path"]);
  EXPECT_EQ(fs::file_size(first["path"].get<std::string>()), first["size_bytes"].get<std::uint64_t>());
  std::vector<fs::path> files;  // no partial copy left behind by either
  for (const auto& entry : fs::directory_iterator(folder())) files.push_back(entry.path());
  EXPECT_EQ(files, std::vector<fs::path>{first["path"].get<std::string>()});
}

TEST_F(Backups, TwoBackupsAtOnceInOneSecondGiveOneFileAndOneRow) {
  // Nothing moves the clock, so both threads arrive at the same file name.
  auto backup = [&] { return test::call_command(dispatcher, "backup_now"); };
  auto a = std::async(std::launch::async, backup);
  auto b = std::async(std::launch::async, backup);
  const auto first = a.get();
  const auto second = b.get();
  ASSERT_TRUE(first && second);
  // Either thread may win; what is fixed is that one succeeds and the other fails.
  EXPECT_NE(first->ok, second->ok);
  EXPECT_EQ(value_of("list_backups").size(), 1u);
  SQLite::Database copy((first->ok ? first : second)->value["path"].get<std::string>(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db::query_scalar<std::string>(copy, "PRAGMA integrity_check"), "ok");
}

TEST_F(Backups, TheListIsNewestFirstWithEveryColumn) {
  EXPECT_EQ(value_of("list_backups"), json::array());
  // The dates run 2, 3, 1 January for b1, b2, b3, so neither insertion order nor id order in
  // either direction gives the expected b2, b1, b3.
  exec("INSERT INTO backups VALUES ('b1', '/a.db', 'manuel', 10, '2026-01-02T00:00:00+00:00')");
  exec("INSERT INTO backups VALUES ('b2', '/b.db', 'cloud', NULL, '2026-01-03T00:00:00+00:00')");
  exec("INSERT INTO backups VALUES ('b3', '/c.db', 'auto', 30, '2026-01-01T00:00:00+00:00')");
  EXPECT_EQ(value_of("list_backups"), json::parse(R"([
              {"id":"b2","file_path":"/b.db","backup_type":"cloud","size_bytes":null,"created_at":"2026-01-03T00:00:00+00:00"},
              {"id":"b1","file_path":"/a.db","backup_type":"manuel","size_bytes":10,"created_at":"2026-01-02T00:00:00+00:00"},
              {"id":"b3","file_path":"/c.db","backup_type":"auto","size_bytes":30,"created_at":"2026-01-01T00:00:00+00:00"}
            ])"));
}

TEST_F(Backups, AFolderThatCannotBeMadeIsTheFailure) {
  // A regular file takes the folder's name, so no directory can be made there. The temporary
  // stream closes at the end of the statement, before the command runs.
  std::ofstream(folder()) << "un fichier a la place du dossier";
  EXPECT_FALSE(error_of("backup_now").empty());
  EXPECT_EQ(value_of("list_backups"), json::array());
}

}  // namespace
}  // namespace zel

// The headless program as a whole process: how it ends when it cannot serve, and how it
// holds up when connections use up its descriptors.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/statement.hpp"
#include "support/child_process.hpp"
#include "support/held_port.hpp"
#include "support/http_client.hpp"
#include "support/raw_connection.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;

TEST(HeadlessProcess, ATakenPortEndsTheProgramWithStatusOne) {
  const test::TempDir dir;
  const test::HeldPort taken;
  test::ChildProcess program({.args = test::headless_args(dir.path(), taken.port())});

  EXPECT_EQ(program.wait_for_exit(60s), 1);
  EXPECT_NE(test::log_text(dir.path())
                .find(fmt::format(
                    "Le serveur LAN Zel Davud s'est arrete: le port {} est deja utilise : arretez l'autre programme ou "
                    "choisissez --port / ZEL_DAVUD_PORT",
                    taken.port())),
            std::string::npos);
}

// What such a start made goes with it: a folder it created, or the database of a folder that held
// none; an installation it found stays as it was.
TEST(HeadlessProcess, AStartThatEndsWithoutServingRemovesTheFolderAndTheDatabaseItMade) {
  namespace fs = std::filesystem;
  const test::TempDir dir;
  const test::HeldPort taken;
  const auto installed = dir.path() / "installed";
  {
    const auto port = test::free_port();
    test::ChildProcess first({.args = test::headless_args(installed, port)});
    ASSERT_TRUE(test::wait_until_answering(port)) << test::log_text(installed);
  }
  const auto database_before = test::read_file(installed / "zel-davud.db");
  fs::create_directory(dir.path() / "empty");
  struct Case {
    const char* name;
    fs::path folder;
    bool folder_stays;
    bool database_stays;
  };
  const Case cases[] = {
      {"a folder the start creates", dir.path() / "new" / "zel-davud", false, false},
      {"an empty folder", dir.path() / "empty", true, false},
      {"an installation", installed, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ChildProcess program({.args = test::headless_args(c.folder, taken.port())});
    EXPECT_EQ(program.wait_for_exit(60s), 1);
    EXPECT_EQ(fs::exists(c.folder), c.folder_stays);
    EXPECT_EQ(fs::exists(c.folder / "zel-davud.db"), c.database_stays);
    EXPECT_FALSE(fs::exists(c.folder / "zel-davud.db-wal"));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
  EXPECT_EQ(test::read_file(installed / "zel-davud.db"), database_before);
}

// A service manager's stop: status 0, and one line that says so after the lines of the start.
TEST(HeadlessProcess, ATerminationSignalStopsTheServerWithOneLine) {
  const test::TempDir dir;
  const auto port = test::free_port();
  test::ChildProcess program({.args = test::headless_args(dir.path(), port)});
  ASSERT_TRUE(test::wait_until_answering(port)) << test::log_text(dir.path());
  EXPECT_EQ(program.stop(60s), 0);

  const auto log = test::log_text(dir.path());
  EXPECT_EQ(
      test::occurrences(log, fmt::format("Zel Davud: ouvrez http://127.0.0.1:{} sur cette machine, http://", port)), 1u)
      << log;
  EXPECT_EQ(
      test::occurrences(log, fmt::format("depuis le reseau local ; dossier de donnees : {}\n", dir.path().string())),
      1u);
  EXPECT_EQ(test::occurrences(log, "Zel Davud: aucun administrateur : "), 1u);
  EXPECT_EQ(test::occurrences(log, "Zel Davud: arret"), 1u) << log;
  EXPECT_EQ(test::occurrences(log, fmt::format("Zel Davud: arret du serveur LAN sur le port {}\n", port)), 1u) << log;
}

// The tracker writes what it noted a few seconds after the first note: a stop within them writes
// the rest itself.
TEST(HeadlessProcess, AStopWritesTheDevicesSeenSinceTheTrackersLastWrite) {
  const test::TempDir dir;
  const auto port = test::free_port();
  test::ChildProcess program({.args = test::headless_args(dir.path(), port)});
  ASSERT_TRUE(test::wait_until_answering(port)) << test::log_text(dir.path());
  EXPECT_EQ(test::HttpClient(port).get("/api/health", {{"User-Agent", "tablette du bar"}}).status, 200u);
  EXPECT_EQ(program.stop(60s), 0);

  SQLite::Database db((dir.path() / "zel-davud.db").string());
  EXPECT_EQ(db::query_scalar<std::int64_t>(db, "SELECT count(*) FROM connected_devices WHERE user_agent = ?",
                                           std::string("tablette du bar")),
            1);
}

// The file size limit stands for a full disk, which a test cannot make without root: the
// fresh database copy fails, says so, and leaves nothing the next start would take for a
// database.
TEST(HeadlessProcess, AFreshStartOnAFullDiskSaysSoAndLeavesNoDatabase) {
  const test::TempDir dir;
  test::ChildProcess program({.args = test::headless_args(dir.path(), test::free_port()), .file_bytes = 64 * 1024});
  EXPECT_EQ(program.wait_for_exit(60s), 1);

  const auto database = dir.path() / "zel-davud.db";
  EXPECT_NE(test::log_text(dir.path())
                .find("Echec du demarrage d'Zel Davud: espace disque insuffisant : " + database.string() + "\n"),
            std::string::npos)
      << test::log_text(dir.path());
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("zel-davud.db")) << entry.path();
  }
}

// Idle connections past the cap are closed at once instead of waiting in the backlog while
// the accept loop spins, and the server answers again once they are gone.
TEST(HeadlessProcess, ConnectionsPastTheDescriptorCapAreClosedAndTheServerRecovers) {
  const test::TempDir dir;
  const auto port = test::free_port();
  test::ChildProcess program({.args = test::headless_args(dir.path(), port), .open_files = 256});
  ASSERT_TRUE(test::wait_until_answering(port));

  std::vector<test::RawConnection> idle;
  bool refused = false;
  while (!refused && idle.size() < 400) {
    test::RawConnection connection(port);
    if (test::answers_health(connection)) {
      idle.push_back(std::move(connection));
      continue;
    }
    ASSERT_TRUE(connection.closed_by_server()) << "connection " << idle.size() << " neither answered nor closed";
    refused = true;
  }
  EXPECT_TRUE(refused);

  idle.clear();
  EXPECT_TRUE(test::wait_until_answering(port));
}

}  // namespace
}  // namespace zel

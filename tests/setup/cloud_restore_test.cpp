/*
 * Restores a cloud backup through the setup route, with a stub standing in for the hosted service
 * and for the file download. A request passes through an address check, a confirmation by the
 * service, a search for the backup, the download and a check of the file; then the file is staged
 * with a marker for the next start-up. Most tests break one of these steps and look at three
 * things: the message, the requests the stub received, and the files left in the data folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "auth/user_store.hpp"
#include "backup/pending_restore.hpp"
#include "db/open.hpp"
#include "db/statement.hpp"
#include "support/hosted_stub.hpp"
#include "support/staff.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using nlohmann::json;
using Mode = test::StubReply::Mode;

constexpr const char* kConfirmRecent = "/functions/v1/confirm-email-verified-recent";
constexpr const char* kFind = "/functions/v1/find-cloud-backup";
constexpr const char* kFile = "/stockage/sauvegarde.db";

// The bytes of a database of this program, after `sql` ran on it.
std::string backup_bytes(const std::string& sql = "") {
  test::TempDir dir;
  {
    // The inner scope closes the connection and the pool before the file is read, so that the
    // bytes include everything written.
    auto pool = db::open_database(dir.path());
    auto c = pool->acquire();
    // One named user makes the backup recognisable; tests rename it through the SQL to tell one
    // backup from another.
    auth::insert_user(c.db(), {.id = "u1", .name = "Ancien patron", .role = "admin", .created_at = "t"});
    if (!sql.empty()) c.db().exec(sql);
  }
  return test::read_file(dir.path() / db::kDatabaseFile);
}

// Starts with a new installation, a confirmed address and a valid backup on offer, so a test only
// has to change the step it is about.
class CloudRestore : public ::testing::Test {
 protected:
  CloudRestore() {
    stub.configure(server.data_dir());
    stub.on(kConfirmRecent, {200, R"({"ok":true})"});
    offer(backup_bytes());
    // Taken after the stub is configured, so that files made by the setup itself do not count as
    // added by a restore.
    at_start = names();
  }
  // The search reply points back to the stub, which serves the bytes as well. The status applies
  // to the download only; the search always succeeds here.
  void offer(std::string bytes, unsigned status = 200) {
    stub.on(kFind, {200, json({{"ok", true}, {"download_url", stub.base_url() + kFile}}).dump()});
    stub.on(kFile, {status, std::move(bytes)});
  }
  test::HttpResponse restore(const std::string& email = "a@b.mg") {
    return client.send_json("POST", "/api/setup/restore-cloud", json{{"email", email}});
  }
  // The data folder's file names, apart from the database and its journal.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(server.data_dir())) {
      const auto name = entry.path().filename().string();
      // Matching by prefix also skips the companion files that SQLite names after the database and
      // that come and go while it is open.
      if (!name.starts_with(db::kDatabaseFile)) found.insert(name);
    }
    return found;
  }
  // The files the restore added to the data folder.
  std::set<std::string> files() const {
    std::set<std::string> added;
    for (const auto& name : names()) {
      if (!at_start.contains(name)) added.insert(name);
    }
    return added;
  }
  // Checks the status and returns only the message, so each caller can compare it whole or by its
  // start.
  std::string refusal(const std::string& email = "a@b.mg") {
    const auto r = restore(email);
    EXPECT_EQ(r.status, 400u) << r.body;
    return r.json()["error"];
  }
  // The request paths in the order of arrival, which shows how far a restore got before it
  // stopped.
  std::vector<std::string> asked() const {
    std::vector<std::string> targets;
    for (const auto& r : stub.requests()) targets.push_back(r.target);
    return targets;
  }

  test::TestServer server;
  test::HttpClient client = server.client();
  test::HostedStub stub;
  std::set<std::string> at_start;
  // What a refused restore may leave: the installation's identifier, made on first need.
  const std::set<std::string> untouched = {"installation_id"};
};

TEST_F(CloudRestore, DownloadsChecksAndStagesTheBackup) {
  const auto bytes = backup_bytes("UPDATE users SET name = 'Restaure'");
  offer(bytes);
  // Outer spaces and capitals are there on purpose: the requests and the log below must carry the
  // trimmed address in small letters.
  const auto r = restore("  Gerant@EXAMPLE.mg ");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true})");

  const auto staged = server.data_dir() / "cloud_restore_download.db";
  EXPECT_EQ(test::read_file(staged), bytes);
  // The marker's content is the path of the staged file, which start-up follows to find the
  // backup.
  EXPECT_EQ(test::read_file(server.data_dir() / backup::kRestoreMarker), staged.string());
  EXPECT_EQ(files(), (std::set<std::string>{"cloud_restore_download.db", "installation_id", "restore_pending.flag"}));
  const auto requests = stub.requests();
  // One request each for the confirmation, the search and the download, in that order.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(json::parse(requests[0].body)["email"], "gerant@example.mg");
  EXPECT_EQ(requests[1].body, R"({"email":"gerant@example.mg"})");
  EXPECT_EQ(requests[2].method, "GET");
  // The key is for the service's own functions and is not sent along to the download address.
  EXPECT_FALSE(requests[2].header("apikey"));
  auto c = server.state().pool->acquire();
  // The last column is 1 because no user exists yet to whom the action could belong.
  EXPECT_EQ(db::query_scalar<std::string>(c.db(),
                                          "SELECT action || ',' || module || ',' || detail || ',' || "
                                          "(user_id IS NULL) AS v FROM activity_log"),
            "backup.cloud_restore_scheduled,sauvegarde,gerant@example.mg,1");
  // The running database is untouched until the restart applies the restore.
  EXPECT_EQ(client.get("/api/setup/needs-admin").body, R"({"needs_admin":true})");

  // A start-up with that marker puts the backup in place of its database.
  test::TempDir next;
  // Only the marker is copied. The path in it still leads to the download in the first folder, so
  // the restore can be applied to a second folder while the server keeps running on its own.
  std::filesystem::copy_file(server.data_dir() / backup::kRestoreMarker, next.path() / backup::kRestoreMarker);
  ASSERT_EQ(backup::apply_pending_restore(next.path(), server.state().clock->now()).outcome,
            backup::RestoreOutcome::Applied);
  auto restored = db::open_database(next.path());
  EXPECT_EQ(db::query_scalar<std::string>(restored->acquire().db(), "SELECT name FROM users"), "Restaure");
}

TEST_F(CloudRestore, ASecondRestoreReplacesTheFirst) {
  ASSERT_EQ(restore().status, 200u);
  const auto second = backup_bytes("UPDATE users SET name = 'Deuxieme'");
  offer(second);
  // A restore that is still waiting for the restart does not block a new one; the later download
  // takes its place.
  ASSERT_EQ(restore().status, 200u);
  EXPECT_EQ(test::read_file(server.data_dir() / "cloud_restore_download.db"), second);
}

TEST_F(CloudRestore, OnlyANewInstallationAndWithoutAskingTheService) {
  // One staff member is enough for the installation to count as set up, and the refusal comes
  // before any request leaves the server.
  test::add_staff(server.state(), {.name = "Patron", .role = "admin"});
  const auto r = restore();
  EXPECT_EQ(r.status, 403u);
  EXPECT_EQ(r.body, R"({"error":"action non autorisee pour ce role"})");
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(CloudRestore, AnAddressWithoutAtIsRefusedBeforeAnythingElse) {
  for (const char* email : {"gerant.example.mg", "   ", ""}) EXPECT_EQ(refusal(email), "email invalide");
  EXPECT_TRUE(stub.requests().empty());
  // Not even the installation's identifier exists, since the refusal comes before the step that
  // needs it.
  EXPECT_TRUE(files().empty());
}

TEST_F(CloudRestore, UnconfirmedAddress) {
  stub.on(kConfirmRecent, {200, R"({"ok":false})"});
  EXPECT_EQ(refusal(), "verifiez d'abord votre email (code de confirmation)");
  // The search is never asked, so an unconfirmed address learns nothing about whether a backup
  // exists.
  EXPECT_EQ(asked(), std::vector<std::string>{kConfirmRecent});
}

TEST_F(CloudRestore, RepliesOfTheBackupSearch) {
  // Only the exact code in small letters has a message of its own. The value of ok must be a JSON
  // true, not the string "true", and a success without a text address counts as an invalid reply
  // rather than a refusal.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"ok":false,"error":"not_found"})", "aucune sauvegarde cloud trouvee pour cet email"},
      {R"({"ok":false,"error":"NOT_FOUND"})", "restauration impossible"},
      {R"({"ok":false})", "restauration impossible"},
      {R"(["not_found"])", "restauration impossible"},
      {R"({"ok":"true","download_url":"https://x/y"})", "restauration impossible"},
      {R"({"ok":true})", "reponse serveur invalide"},
      {R"({"ok":true,"download_url":5})", "reponse serveur invalide"},
  };
  for (const auto& [reply, message] : cases) {
    stub.on(kFind, {200, reply});
    EXPECT_EQ(refusal(), message) << reply;
  }
  stub.on(kFind, {200, "pas du json"});
  // The parser's own explanation follows the prefix, so only the start is compared.
  EXPECT_TRUE(refusal().starts_with("reponse serveur invalide: "));
  EXPECT_EQ(files(), untouched);
}

TEST_F(CloudRestore, ADownloadThatFailsLeavesNothing) {
  offer("introuvable", 404);
  EXPECT_EQ(refusal(), "telechargement de la sauvegarde echoue");
  offer("", 503);
  EXPECT_EQ(refusal(), "telechargement de la sauvegarde echoue");
  // This address belongs to a range reserved for documentation. The refusal has a different
  // message from that of a bad status, with a detail after the prefix.
  stub.on(kFind, {200, R"({"ok":true,"download_url":"http://192.0.2.1/sauvegarde.db"})"});
  const auto unsafe = refusal();
  EXPECT_TRUE(unsafe.starts_with("telechargement impossible: ")) << unsafe;
  EXPECT_EQ(files(), untouched);
}

TEST_F(CloudRestore, ADownloadThatIsNotASoundDatabaseOfThisSystemIsRefused) {
  auto truncated = backup_bytes();
  // Keeps the beginning, so the file still starts like a database and only its missing half gives
  // it away.
  truncated.resize(truncated.size() / 2);
  auto damaged = backup_bytes();
  // Overwrites every 97th byte from offset 4096 on. The first 4096 bytes, with the SQLite header,
  // stay intact, so a look at the header alone would accept the file.
  for (std::size_t i = 4096; i < damaged.size(); i += 97) damaged[i] = '\x5a';
  // The last three are intact databases that fail on their migrations: one has a version this
  // program does not know, one has no migration table, and one records a migration that did not
  // succeed.
  const std::string bodies[] = {
      "<html>page de connexion</html>",
      "",
      truncated,
      damaged,
      backup_bytes("INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
                   "VALUES (9999, 'future', 1, x'00', 0)"),
      backup_bytes("DROP TABLE schema_migrations"),
      backup_bytes("UPDATE schema_migrations SET success = 0 WHERE version = 1"),
  };
  for (const auto& body : bodies) {
    offer(body);
    EXPECT_EQ(refusal(), "le fichier selectionne n'est pas une base Mirvo valide") << body.size();
    // Checked after each body, so a rejected download has to be removed before the reply is sent.
    EXPECT_EQ(files(), untouched);
  }
}

TEST_F(CloudRestore, AServiceThatNeverAnswersIsUnreachable) {
  // The request can only end by the server giving up its wait, which it must report as a failed
  // connection.
  stub.on(kFind, {200, "", Mode::NeverAnswer});
  EXPECT_TRUE(refusal().starts_with("connexion Supabase impossible: "));
  EXPECT_EQ(files(), untouched);
}

}  // namespace
}  // namespace zel

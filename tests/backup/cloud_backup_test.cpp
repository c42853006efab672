/*
 * Drives the cloud backup against a stub HTTP service. A run makes the local copy and its row,
 * asks for an upload address, PUTs the file there, then registers its size; without an admin's
 * recovery email it ends before the first of these. Tests set the replies by path before a run,
 * then read the stub's request log to see how far the run went. Because the local copy comes
 * first, a run that fails later still leaves its row and file, and several tests count the rows
 * for that reason.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "commands/backup_commands.hpp"
#include "commands/fixture.hpp"
#include "db/statement.hpp"
#include "platform/installation_id.hpp"
#include "support/hosted_stub.hpp"
#include "support/log_capture.hpp"
#include "support/staff.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Mode = test::StubReply::Mode;

constexpr const char* kUploadUrl = "/functions/v1/create-backup-upload-url";
constexpr const char* kRegister = "/functions/v1/register-cloud-backup";
// A path alone: the replies offer it behind the stub's base URL, as a full address.
constexpr const char* kStorage = "/stockage/envoi-signe";

class CloudBackup : public test::CommandsTest {
 protected:
  // The program finds the service through its data folder, so this has to happen before a command
  // runs.
  void SetUp() override { stub.configure(state().data_dir); }

  // The role alone is not enough for a run to start; the recovery email is what makes the
  // difference.
  void add_admin_with_email() {
    const auto admin = test::add_staff(state(), {.name = "Awa", .role = "admin"});
    test::run_sql(state(), "UPDATE users SET recovery_email = 'awa@example.com' WHERE id = ?", admin);
  }

  // Replies that take a run to its end.
  void answer_all() {
    // The storage path given here has to come back unchanged in the registration request.
    stub.on(kUploadUrl,
            {200, json{{"ok", true}, {"upload_url", stub.base_url() + kStorage}, {"storage_path", "m/1.db"}}.dump()});
    stub.on(kStorage, {200, ""});
    stub.on(kRegister, {200, R"({"ok":true})"});
  }

  // Each run in a second of its own, as the hourly loop makes them.
  std::optional<test::CommandReply> run() {
    // Copies are named to the second, so two runs without this step would want the same file and
    // the second would fail before it reached the service.
    clock->advance(1s);
    return test::call_command(dispatcher, "backup_now_cloud");
  }

  // Covers the whole test in order of arrival, not just the last run.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& request : stub.requests()) out.push_back(request.target);
    return out;
  }

  // Keeps the order of list_backups, newest first, so back() is the oldest cloud copy.
  std::vector<json> cloud_rows() {
    std::vector<json> out;
    for (const auto& row : value_of("list_backups"))
      if (row["backup_type"] == "cloud") out.push_back(row);
    return out;
  }

  // The framework builds a new fixture for each test, so replies and requests do not carry over.
  test::HostedStub stub;
};

TEST_F(CloudBackup, WithoutAnAdminRecoveryEmailNothingIsDone) {
  test::add_staff(state(), {.name = "Awa", .role = "admin"});
  // The service is ready to answer, so an empty request log shows that the run chose not to call
  // it.
  answer_all();
  // Having nothing to do is a success with a null value, not an error.
  EXPECT_EQ(value_of("backup_now_cloud"), nullptr);
  EXPECT_FALSE(fs::exists(state().data_dir / "backups"));
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(CloudBackup, UploadsTheLocalCopyAndRegistersItsSize) {
  add_admin_with_email();
  answer_all();
  const auto reply = run();
  ASSERT_TRUE(reply && reply->ok) << reply->error;
  EXPECT_EQ(reply->value, nullptr);

  // A successful reply carries null, so the path and the size are read from the row.
  const auto rows = cloud_rows();
  ASSERT_EQ(rows.size(), 1u);
  const auto machine = platform::get_machine_id(state().data_dir);
  const auto requests = stub.requests();
  // An assertion that stops the test, because the lines below index into these three requests.
  ASSERT_EQ(targets(), (std::vector<std::string>{kUploadUrl, kStorage, kRegister}));
  EXPECT_EQ(requests[0].body, json({{"machine_id_hash", machine}}).dump());
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].header("apikey"), "cle-publique-de-test");
  EXPECT_EQ(requests[1].header("content-type"), "application/octet-stream");
  EXPECT_EQ(requests[1].body, test::read_file(rows[0]["file_path"].get<std::string>()));
  // Comparing text also pins the size as a number and not a string. Doubled braces are how fmt
  // writes a literal one.
  EXPECT_EQ(requests[2].body, fmt::format(R"({{"email":"awa@example.com","machine_id_hash":"{}","size_bytes":{},)"
                                          R"("storage_path":"m/1.db"}})",
                                          machine, rows[0]["size_bytes"].get<std::int64_t>()));
  EXPECT_EQ(requests[1].body.size(), rows[0]["size_bytes"].get<std::size_t>());
}

TEST_F(CloudBackup, EachRefusalIsItsOwnTextAndKeepsTheLocalCopy) {
  add_admin_with_email();
  // Starts from a valid offer and overwrites the keys given: {"upload_url", 5} spoils that one
  // field, and an empty object leaves the offer valid.
  const auto offer = [&](json extra) {
    json reply = {{"ok", true}, {"upload_url", stub.base_url() + kStorage}, {"storage_path", "m/1.db"}};
    reply.update(extra);
    return reply.dump();
  };
  // A reply left as {} belongs to a step that the case must not reach, which the reached list
  // confirms.
  struct Case {
    const char* name;
    test::StubReply upload_url;
    test::StubReply storage;
    test::StubReply registration;
    std::string error;  // empty: the run succeeds
    std::vector<std::string> reached;
  };
  const std::vector<std::string> offer_only{kUploadUrl};
  const std::vector<std::string> through_upload{kUploadUrl, kStorage};
  const std::vector<std::string> all{kUploadUrl, kStorage, kRegister};
  // For the two functions the body decides, not the status: 500 and 502 pass when ok is the
  // boolean true, while the text "true" is a refusal. For the storage the status decides: 200, 201
  // and 299 pass, 403 fails. A null or non-text field counts as absent.
  const std::vector<Case> cases = {
      {"refus sans texte", {200, R"({"ok":false})"}, {}, {}, "URL d'upload indisponible", offer_only},
      {"refus avec texte", {200, R"({"ok":false,"error":"quota atteint"})"}, {}, {}, "quota atteint", offer_only},
      {"ok en texte", {200, offer({{"ok", "true"}})}, {}, {}, "URL d'upload indisponible", offer_only},
      {"sans adresses", {200, R"({"ok":true})"}, {}, {}, "reponse serveur invalide: upload_url absent", offer_only},
      {"adresse non texte",
       {200, offer({{"upload_url", 5}})},
       {},
       {},
       "reponse serveur invalide: upload_url absent",
       offer_only},
      {"sans chemin",
       {200, offer({{"storage_path", nullptr}})},
       {},
       {},
       "reponse serveur invalide: storage_path absent",
       offer_only},
      {"envoi refuse",
       {200, offer(json::object())},
       {403, "jeton expire"},
       {},
       "upload Storage refuse: jeton expire",
       through_upload},
      {"enregistrement sans texte",
       {200, offer(json::object())},
       {200, ""},
       {200, R"({"ok":false})"},
       "enregistrement echoue",
       all},
      {"enregistrement avec texte",
       {200, offer(json::object())},
       {201, ""},
       {200, R"({"ok":false,"error":"e-mail inconnu"})"},
       "e-mail inconnu",
       all},
      {"statuts d'erreur mais ok", {500, offer(json::object())}, {299, ""}, {502, R"({"ok":true})"}, "", all},
  };
  std::size_t runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log still holds the earlier cases' requests, so this case's part starts here: the first
    // case makes one request, and the second is read from index 1.
    const auto before = stub.requests().size();
    stub.on(kUploadUrl, c.upload_url);
    stub.on(kStorage, c.storage);
    stub.on(kRegister, c.registration);
    const auto reply = run();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ok, c.error.empty());
    EXPECT_EQ(reply->error, c.error);
    const auto seen = targets();
    EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end()), c.reached);
    // Failed runs add a row too. The ten cases stay below the 24 cloud copies that are kept, so no
    // row is dropped during the loop.
    EXPECT_EQ(cloud_rows().size(), ++runs);
  }
}

TEST_F(CloudBackup, AReplyThatIsNotJsonIsAnInvalidReply) {
  add_admin_with_email();
  stub.on(kUploadUrl, {502, "<html><body>Bad gateway</body></html>"});
  const auto error = run()->error;
  // The prefix is enough, since the rest is the detail of the failed parse.
  EXPECT_TRUE(error.starts_with("reponse serveur invalide: ")) << error;
}

TEST_F(CloudBackup, APlainHttpUploadAddressIsRefusedAndNeverShown) {
  add_admin_with_email();
  const std::string address = "http://stockage.example.invalid/objet?signature=secret-signe";
  stub.on(kUploadUrl, {200, json{{"ok", true}, {"upload_url", address}, {"storage_path", "m/1.db"}}.dump()});
  // Registration would succeed if asked, so its absence from the targets shows that the refused
  // address ended the run.
  stub.on(kRegister, {200, R"({"ok":true})"});
  const auto error = run()->error;
  EXPECT_TRUE(error.starts_with("upload Storage impossible: ")) << error;
  // The signature grants access to the upload and the message is shown to people, so neither it
  // nor the host may appear.
  EXPECT_EQ(error.find("secret-signe"), std::string::npos) << error;
  EXPECT_EQ(error.find("stockage.example"), std::string::npos) << error;
  EXPECT_EQ(targets(), std::vector<std::string>{kUploadUrl});
}

TEST_F(CloudBackup, TheStoragesRefusalIsShownWithoutTheSignedAddress) {
  add_admin_with_email();
  // The stub matches on the target with its query, so the reply is registered under the full
  // string and not under kStorage.
  const std::string target = std::string(kStorage) + "?signature=s3cr3t";
  const auto address = stub.base_url() + target;
  stub.on(kUploadUrl, {200, json{{"ok", true}, {"upload_url", address}, {"storage_path", "m/1.db"}}.dump()});
  stub.on(target, {403, "refus de " + address + " (signature=s3cr3t)"});
  // The body repeats the address, then the query alone. Both are cut out, which leaves two spaces
  // and empty parentheses.
  EXPECT_EQ(run()->error, "upload Storage refuse: refus de  ()");
}

TEST_F(CloudBackup, AServiceThatNeverAnswersFailsTheRunAfterEightSeconds) {
  add_admin_with_email();
  stub.on(kUploadUrl, {200, "", Mode::NeverAnswer});
  // No body came, so this is the connection error and not the invalid reply one.
  EXPECT_TRUE(run()->error.starts_with("connexion Supabase impossible: "));
  EXPECT_EQ(cloud_rows().size(), 1u);
}

TEST_F(CloudBackup, AStorageThatNeverAnswersFailsTheUploadAfterThirtySeconds) {
  add_admin_with_email();
  answer_all();
  // Has to follow answer_all, whose storage reply it replaces.
  stub.on(kStorage, {200, "", Mode::NeverAnswer});
  const auto error = run()->error;
  EXPECT_TRUE(error.starts_with("upload Storage impossible: ")) << error;
  EXPECT_EQ(error.find(kStorage), std::string::npos) << error;
  EXPECT_EQ(targets(), (std::vector<std::string>{kUploadUrl, kStorage}));
}

TEST_F(CloudBackup, TheHourlyPassLogsAFailureAsAWarning) {
  test::LogCapture logs;
  add_admin_with_email();
  // Takes away the service's settings made in SetUp, so the first call fails as a connection
  // error.
  fs::remove(state().data_dir / "hosted_service.json");
  clock->advance(1s);
  // Called directly, as no command reply exists here: the log is where the failure shows. The
  // clock is moved by hand because run() is not used.
  commands::run_cloud_backup(state());
  const auto records = logs.records();
  ASSERT_EQ(logs.count_starting_with(
                "Zel Davud: sauvegarde cloud echouee (reessai au prochain cycle): connexion Supabase impossible: "),
            1u);
  EXPECT_EQ(records.back().target, "zel_davud_lib::backup");
  EXPECT_EQ(records.back().level, spdlog::level::warn);
  EXPECT_EQ(cloud_rows().size(), 1u);
}

// The limit is 24 cloud rows. The first run makes 27, so c0, c1 and c2 lose their rows, but c0 and
// c1 lie outside the backups folder and keep their files.
TEST_F(CloudBackup, OnlyTheNewestCloudCopiesStayBesideTheManualOnes) {
  add_admin_with_email();
  const auto folder = state().data_dir / "backups";
  const auto outside = state().data_dir / "ailleurs";
  fs::create_directories(folder);
  fs::create_directories(outside);
  // 26 older cloud copies, the two oldest outside the folder, and manual ones older still.
  std::vector<fs::path> files;
  for (int i = 0; i < 26; ++i) {
    const auto file = (i < 2 ? outside : folder) / fmt::format("copie-{:02}.db", i);
    std::ofstream(file) << "copie";
    files.push_back(file);
    // The index is also the second of created_at, so c0 is the oldest and c25 the newest of these.
    test::run_sql(state(), fmt::format("INSERT INTO backups VALUES ('c{0}', '{1}', 'cloud', 5, "
                                       "'2026-01-01T00:00:{0:02}+00:00')",
                                       i, file.string()));
  }
  // Dated a year earlier, these would be the first to go if the limit counted copies of every
  // type.
  for (int i = 0; i < 3; ++i) {
    std::ofstream(folder / fmt::format("manuel-{}.db", i)) << "manuel";
    test::run_sql(state(), fmt::format("INSERT INTO backups VALUES ('m{0}', '{1}', 'manuel', 6, "
                                       "'2025-01-01T00:00:0{0}+00:00')",
                                       i, (folder / fmt::format("manuel-{}.db", i)).string()));
  }

  EXPECT_FALSE(run()->ok);  // the service answers nothing here; the local copy is made first
  const auto rows = cloud_rows();
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows.back()["id"], "c3");  // c0 to c2 went
  for (int i = 0; i < 26; ++i) {
    SCOPED_TRACE(i);
    // Of the three files whose rows went, c2 is the one inside the folder.
    EXPECT_EQ(fs::exists(files[static_cast<std::size_t>(i)]), i != 2);
  }
  // 24 cloud rows and the 3 manual ones.
  EXPECT_EQ(value_of("list_backups").size(), 27u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(fs::exists(folder / fmt::format("manuel-{}.db", i)));

  // One more copy makes 25, so c3 goes and c4 becomes the oldest.
  EXPECT_FALSE(run()->ok);
  EXPECT_EQ(cloud_rows().size(), 24u);
  EXPECT_EQ(cloud_rows().back()["id"], "c4");
}

}  // namespace
}  // namespace zel

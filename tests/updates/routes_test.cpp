/*
 * Checks the admin's update routes: history, status, preparation of a manual update, the check for
 * a new version and the changelog. A stub plays the hosted service, so each test chooses what the
 * check receives and can read what was sent. SetUp links the two through the server's data
 * directory, which must happen before the first check. The other effects are read from the
 * database and from the backup on disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "support/hosted_stub.hpp"
#include "support/server_fixture.hpp"
#include "updates/version_record.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Mode = test::StubReply::Mode;

const std::string kVersion{updates::kProgramVersion};
constexpr const char* kCheckUpdate = "/functions/v1/check-update";

class UpdateRoutes : public test::ServerFixture {
 protected:
  void SetUp() override { stub.configure(server.data_dir()); }

  // This and post send the admin's headers; a test for another caller goes through client.request
  // directly.
  test::HttpResponse get(const std::string& path) { return client.get(path, admin); }
  test::HttpResponse post(const std::string& path) { return client.request("POST", path, "", admin); }
  // Expects 200 even when the check fails, because a failure is told in the body with "checked"
  // false.
  json check() {
    const auto reply = post("/api/updates/check");
    EXPECT_EQ(reply.status, 200u);
    return reply.json();
  }

  test::HeaderList admin = staff_member("admin").headers;
  test::HostedStub stub;
};

TEST_F(UpdateRoutes, OnlyAnAdminReachesThem) {
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", "/api/updates/history"}, {"GET", "/api/updates/status"},    {"POST", "/api/updates/prepare-manual"},
      {"POST", "/api/updates/check"},  {"GET", "/api/updates/changelog"},
  };
  const auto gerant = staff_member("gerant").headers;
  const std::vector<std::tuple<const char*, test::HeaderList, unsigned, const char*>> callers = {
      {"sans jeton", {}, 401, "non autorise"},
      {"jeton invalide", {{"Authorization", "Bearer pas-un-jeton"}}, 401, "non autorise"},
      {"gerant", gerant, 403, "action non autorisee pour ce role"},
  };
  // Each of the five routes is tried by each of the three callers. The role is looked at only once
  // the token is accepted, hence 401 for the first two and 403 for the manager.
  for (const auto& [method, path] : routes) {
    for (const auto& [who, headers, status, message] : callers) {
      SCOPED_TRACE(method + " " + path + " " + who);
      const auto reply = client.request(method, path, "", headers);
      EXPECT_EQ(reply.status, status);
      EXPECT_EQ(reply.body, json({{"error", message}}).dump());
    }
  }
  // A refusal has to come before any effect: the preparation made no backup folder, and the check
  // sent nothing to the service.
  EXPECT_FALSE(fs::exists(server.data_dir() / "backups"));
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(UpdateRoutes, HistoryAndStatusGiveBothFormsOfAnEntry) {
  // Emptied first so that the bodies compared below depend only on the rows this test inserts.
  sql("DELETE FROM update_history");
  EXPECT_EQ(get("/api/updates/history").body, "[]");
  EXPECT_EQ(get("/api/updates/status").body, R"({"current_version":")" + kVersion + R"(","last_update":null})");

  sql("INSERT INTO update_history VALUES ('h1', NULL, '0.0.9', NULL, 'installee', '2026-01-01T00:00:00Z'), "
      "('h2', '0.0.9', '0.1.0', 'avant.db', 'echec', '2026-02-01T00:00:00Z')");
  // Newest first, so h2 precedes h1 although it was inserted after it. The keys follow the
  // record's fields here, whereas the status route below gives the same entry with its keys in
  // alphabetical order.
  EXPECT_EQ(get("/api/updates/history").body,
            R"([{"id":"h2","previous_version":"0.0.9","new_version":"0.1.0","backup_filename":"avant.db",)"
            R"("status":"echec","installed_at":"2026-02-01T00:00:00Z"},)"
            R"({"id":"h1","previous_version":null,"new_version":"0.0.9","backup_filename":null,)"
            R"("status":"installee","installed_at":"2026-01-01T00:00:00Z"}])");
  EXPECT_EQ(get("/api/updates/status").body,
            R"({"current_version":")" + kVersion +
                R"(","last_update":{"backup_filename":"avant.db","id":"h2","installed_at":"2026-02-01T00:00:00Z",)"
                R"("new_version":"0.1.0","previous_version":"0.0.9","status":"echec"}})");
}

TEST_F(UpdateRoutes, PreparationBacksUpAndRecordsWhoAskedOnOneTransaction) {
  const auto reply = post("/api/updates/prepare-manual");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto body = reply.json();
  const auto path = body["backup"]["path"].get<std::string>();
  // The path is taken from the reply and the size from the file it points to, so the reported size
  // is checked against the disk. The doubled braces are literal braces to fmt.
  EXPECT_EQ(reply.body,
            fmt::format(R"({{"backup":{{"created_at":{},"path":{},"size_bytes":{}}},"current_version":"{}"}})",
                        body["backup"]["created_at"].dump(), json(path).dump(), fs::file_size(path), kVersion));
  EXPECT_EQ(count("backups WHERE backup_type = 'manuel' AND file_path = ?", path), 1);
  EXPECT_EQ(count("activity_log WHERE action = 'update.prepared' AND module = 'update' "
                  "AND user_id IS NOT NULL AND detail = ?",
                  path),
            1);
}

TEST_F(UpdateRoutes, AFailedPreparationIs400WithItsTextAndNoActivity) {
  // A plain file now holds the name that the backup folder needs, so the folder can't be created.
  // The temporary stream closes at the end of the statement, which puts the file in place before
  // the request.
  std::ofstream(server.data_dir() / "backups") << "un fichier a la place du dossier";
  const auto reply = post("/api/updates/prepare-manual");
  EXPECT_EQ(reply.status, 400u);
  EXPECT_FALSE(reply.json()["error"].get<std::string>().empty());
  EXPECT_FALSE(reply.json().contains("code"));
  EXPECT_EQ(count("activity_log WHERE action = 'update.prepared'"), 0);
}

TEST_F(UpdateRoutes, TheCheckMapsEachMemberOnlyWhenOfItsKind) {
  // What the check answers when the service gives nothing usable; each case below states only how
  // it departs from this.
  const json defaults = {{"changelog", json::array()}, {"checked", true},           {"download_url", nullptr},
                         {"is_required", false},       {"latest_version", nullptr}, {"notes", nullptr},
                         {"title", nullptr},           {"update_available", false}};
  // Works on a copy, so one case's changes don't reach the next.
  const auto with = [&](json changes) {
    auto out = defaults;
    out.update(changes);
    return out;
  };
  // A member of the wrong type counts as missing: "true" as text, 1 for a boolean and 2 for a
  // version all leave the defaults. In a mixed changelog only the texts are kept, so
  // ["a",1,null,"b",{…}] gives ["a","b"]. An `error` that isn't text is ignored, and a 500 status
  // alone doesn't fail the check while its body can be read.
  const std::vector<std::tuple<const char*, test::StubReply, json>> cases = {
      {"objet vide", {200, "{}"}, defaults},
      {"tout present",
       {200, R"({"updateAvailable":true,"latestVersion":"0.2.0","isRequired":true,"title":"T","notes":"N",)"
             R"("changelog":["a","b"],"downloadUrl":"https://x/y","autre":1})"},
       with({{"update_available", true},
             {"latest_version", "0.2.0"},
             {"is_required", true},
             {"title", "T"},
             {"notes", "N"},
             {"changelog", {"a", "b"}},
             {"download_url", "https://x/y"}})},
      {"vrai en texte ou en nombre",
       {200, R"({"updateAvailable":"true","isRequired":1,"latestVersion":2,"title":null})"},
       defaults},
      {"journal melange", {200, R"({"changelog":["a",1,null,"b",{"c":"d"}]})"}, with({{"changelog", {"a", "b"}}})},
      {"journal en texte", {200, R"({"changelog":"a"})"}, defaults},
      {"pas un objet", {200, "[true]"}, defaults},
      {"erreur non texte", {200, R"({"error":5,"updateAvailable":true})"}, with({{"update_available", true}})},
      {"statut 500 sans erreur", {500, R"({"latestVersion":"0.3.0"})"}, with({{"latest_version", "0.3.0"}})},
  };
  for (const auto& [name, reply, expected] : cases) {
    SCOPED_TRACE(name);
    stub.on(kCheckUpdate, reply);
    EXPECT_EQ(check(), expected);
  }
  // The last of the eight checks. The request body is compared as text, which also fixes the order
  // of its keys.
  const auto request = stub.requests().back();
  EXPECT_EQ(request.body,
            R"({"appName":"Mirvo","channel":"stable","currentVersion":")" + kVersion + R"(","os":"windows"})");
  EXPECT_EQ(request.header("apikey"), "cle-publique-de-test");
}

TEST_F(UpdateRoutes, AFailedCheckIsStill200WithItsText) {
  // An error given as text wins over the other members: update_available is false although the
  // service said true.
  stub.on(kCheckUpdate, {200, R"({"error":"canal inconnu","updateAvailable":true})"});
  EXPECT_EQ(post("/api/updates/check").body, R"({"checked":false,"error":"canal inconnu","update_available":false})");

  // A body that isn't JSON is reported as an invalid reply; only the start of the message is
  // compared.
  stub.on(kCheckUpdate, {502, "<html>Bad gateway</html>"});
  auto reply = check();
  EXPECT_EQ(reply["checked"], false);
  EXPECT_TRUE(reply["error"].get<std::string>().starts_with("reponse serveur invalide: ")) << reply;

  // The server is still running, so this also shows that a check notices the configuration has
  // gone without a restart.
  fs::remove(server.data_dir() / "hosted_service.json");
  reply = check();
  EXPECT_EQ(reply["checked"], false);
  EXPECT_TRUE(reply["error"].get<std::string>().starts_with("connexion Supabase impossible: ")) << reply;
}

TEST_F(UpdateRoutes, ASilentServiceEndsTheCheckAtItsTimeLimit) {
  // The stub never replies, so the request can only end because the server gives up on its own.
  stub.on(kCheckUpdate, {200, "", Mode::NeverAnswer});
  const auto reply = check();
  // The three members are those of any failed check: checked, error and update_available.
  EXPECT_EQ(reply.size(), 3u);
  EXPECT_EQ(reply["checked"], false);
  EXPECT_TRUE(reply["error"].get<std::string>().starts_with("connexion Supabase impossible: ")) << reply;
}

TEST_F(UpdateRoutes, TheChangelogIsTheRunningVersion) {
  EXPECT_EQ(get("/api/updates/changelog").body,
            R"({"entries":[{"notes":"Version en cours d'utilisation.","version":")" + kVersion + R"("}]})");
}

}  // namespace
}  // namespace zel

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include <fmt/format.h>

#include "auth/credentials.hpp"
#include "platform/installation_id.hpp"
#include "support/hosted_stub.hpp"
#include "support/server_fixture.hpp"

namespace zel {
namespace {

using namespace std::string_literals;
using Mode = test::StubReply::Mode;

class Recovery : public test::ServerFixture {
 protected:
  Recovery() { stub.configure(server.data_dir()); }

  test::HttpResponse post(const std::string& path, const nlohmann::json& body, const test::HeaderList& headers = {}) {
    return client.send_json("POST", path, body, headers);
  }
  std::string regenerate() {
    const auto r = client.request("POST", "/api/auth/recovery/regenerate", "", admin);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json()["code"];
  }
  test::HttpResponse recover(const std::string& code) { return post("/api/auth/recovery/local", {{"code", code}}); }
  nlohmann::json status() { return client.get("/api/auth/recovery/status", admin).json(); }

  void store_settings(const std::string& sql_value) {
    sql("INSERT INTO app_settings (key, value, updated_at) VALUES ('app_settings', " + sql_value +
        ", 'x') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  }
  std::string stored_settings() {
    return sql_text("SELECT CAST(value AS TEXT) FROM app_settings WHERE key = 'app_settings'");
  }
  std::string password_hash(const std::string& id) {
    return sql_text("SELECT COALESCE(password_hash, '') FROM users WHERE id = ?", id);
  }
  std::string machine_id() { return platform::get_machine_id(server.data_dir()); }

  test::HostedStub stub;
  std::string admin_id = test::add_staff(state(), {.name = "Ada", .role = "admin", .username = "ada"});
  test::HeaderList admin = test::bearer(test::token_for(state(), admin_id));
};

TEST_F(Recovery, StatusReadsTheStoredSectionOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {R"('{}')", R"({"exists":false,"created_at":null})"},
      {R"('{"security":{"recovery_code_hash":5}}')", R"({"exists":false,"created_at":null})"},
      {R"('{"security":{"recovery_code_hash":null,"recovery_code_created_at":"t"}}')",
       R"({"exists":false,"created_at":"t"})"},
      {R"('{"security":"x"}')", R"({"exists":false,"created_at":null})"},
      {R"('{"security":{"recovery_code_hash":""}}')", R"({"exists":true,"created_at":null})"},
      {R"('{"security":{"recovery_code_hash":"ab","recovery_code_created_at":"2026-01-01T00:00:00Z"}}')",
       R"({"exists":true,"created_at":"2026-01-01T00:00:00Z"})"},
      {"'pas du json'", R"({"exists":false,"created_at":null})"},
      {"x'7b7d'", R"({"exists":false,"created_at":null})"},  // unreadable: a blob
  };
  for (const auto& [stored, expected] : cases) {
    store_settings(stored);
    EXPECT_EQ(client.get("/api/auth/recovery/status", admin).body, expected) << stored;
  }
}

TEST_F(Recovery, StatusIsForManagersRegenerationForAdminsOnly) {
  const auto gerant = staff_member("gerant").headers;
  const auto chef = staff_member("chef_service").headers;
  EXPECT_EQ(client.get("/api/auth/recovery/status", gerant).status, 200u);
  EXPECT_EQ(client.get("/api/auth/recovery/status", chef).status, 403u);
  EXPECT_EQ(client.get("/api/auth/recovery/status").status, 401u);
  EXPECT_EQ(client.request("POST", "/api/auth/recovery/regenerate", "", gerant).status, 403u);
  EXPECT_EQ(client.request("POST", "/api/auth/recovery/regenerate", "", chef).status, 403u);
  EXPECT_EQ(client.request("POST", "/api/auth/recovery/regenerate").status, 401u);
}

TEST_F(Recovery, RegenerationReplacesTheSectionAndKeepsTheRest) {
  store_settings(R"('{"network":{"server_name":"Salle"},"security":{"recovery_code_hash":"old","extra":1}}')");
  const auto first = regenerate();
  EXPECT_TRUE(std::regex_match(first, std::regex("([A-HJ-NP-Z2-9]{6}-){3}[A-HJ-NP-Z2-9]{6}"))) << first;
  const auto second = regenerate();
  EXPECT_NE(first, second);

  const auto document = nlohmann::json::parse(stored_settings());
  EXPECT_EQ(document["network"]["server_name"], "Salle");
  EXPECT_EQ(document["security"].size(), 2u);
  EXPECT_EQ(document["security"]["recovery_code_hash"],
            auth::sha256_hex(std::regex_replace(second, std::regex("-"), "")));
  EXPECT_EQ(status()["created_at"], document["security"]["recovery_code_created_at"]);

  EXPECT_EQ(recover(first).body, R"({"error":"code invalide"})");
  EXPECT_EQ(recover(second).status, 200u);
  EXPECT_EQ(count("activity_log WHERE action = 'auth.recovery_code_regenerated' AND user_id = ? "
                  "AND detail IS NULL",
                  admin_id),
            2);
}

TEST_F(Recovery, RegenerationAfterAFailedReadChangesNothing) {
  struct Case {
    const char* stored;
    unsigned status;
    const char* kept;
  };
  const Case cases[] = {
      {"'pas du json'", 500, "pas du json"},     // every setting would go with it
      {"x'7b2261223a317d'", 400, R"({"a":1})"},  // {"a":1} stored as a blob cannot be read as text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    store_settings(c.stored);
    const auto r = client.request("POST", "/api/auth/recovery/regenerate", "", admin);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(stored_settings(), c.kept);
  }
  EXPECT_EQ(count("activity_log WHERE action = 'auth.recovery_code_regenerated'"), 0);
}

TEST_F(Recovery, TheCodeMayBeTypedInAnyFormAndServesOnce) {
  auto code = regenerate();
  const std::function<std::string(std::string)> forms[] = {
      [](std::string c) { return c; },
      [](std::string c) {
        for (auto& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return c;
      },
      [](std::string c) { return std::regex_replace(c, std::regex("-"), ""); },
      [](std::string c) { return "  " + std::regex_replace(c, std::regex("-"), " _ ") + "\t"; },
  };
  for (const auto& form : forms) {
    const auto r = recover(form(code));
    ASSERT_EQ(r.status, 200u) << form(code) << r.body;
    EXPECT_EQ(recover(code).body, R"({"error":"code invalide"})");
    code = r.json()["new_code"];
  }
}

TEST_F(Recovery, ASuccessResetsEveryAdminAndAnswersOnce) {
  const auto second_admin = test::add_staff(state(), {.name = "Bo", .role = "admin", .pin = "12345678"});
  const auto gerant = test::add_staff(state(), {.name = "Gil", .role = "gerant", .username = "gil"});
  sql("UPDATE users SET password_hash = 'garde', failed_pin_attempts = 7, "
      "locked_until = '2999-01-01T00:00:00Z' WHERE id IN (?, ?)",
      second_admin, gerant);
  const auto code = regenerate();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(recover("AAAAAA-AAAAAA-AAAAAA-AAAAAA").status, 400u);

  const auto r = recover(code);
  ASSERT_EQ(r.status, 200u);
  const auto reply = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : reply.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"new_code", "ok", "temp_password", "username"}));
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["username"], "admin");
  const auto temp = reply["temp_password"].get<std::string>();
  EXPECT_GE(temp.size(), 8u);

  EXPECT_TRUE(auth::verify_password(temp, password_hash(admin_id)));
  EXPECT_EQ(password_hash(admin_id), password_hash(second_admin));
  EXPECT_EQ(password_hash(gerant), "garde");
  EXPECT_EQ(sql_text("SELECT failed_pin_attempts FROM users WHERE id = ?", second_admin), "0");
  EXPECT_EQ(sql_text("SELECT locked_until FROM users WHERE id = ?", second_admin), "NULL");
  EXPECT_EQ(sql_text("SELECT failed_pin_attempts FROM users WHERE id = ?", gerant), "7");
  EXPECT_EQ(post("/api/auth/login", {{"username", "ada"}, {"password", temp}}).status, 200u);
  EXPECT_EQ(recover(reply["new_code"]).status, 200u);
  EXPECT_EQ(count("activity_log WHERE action = 'auth.recovery_local' AND user_id IS NULL "
                  "AND device IS NULL AND detail = 'Reinitialisation via code d''urgence local'"),
            2);
}

TEST_F(Recovery, RefusalsOfTheLocalRecovery) {
  const std::pair<std::string, std::string> no_code[] = {
      {"'{}'", "ABCDEF"}, {R"('{"security":{"recovery_code_hash":5}}')", "ABCDEF"}, {"'pas du json'", ""}};
  for (const auto& [stored, code] : no_code) {
    store_settings(stored);
    EXPECT_EQ(recover(code).body, R"({"error":"aucun code de recuperation configure"})") << stored;
  }
  store_settings("'{}'");
  regenerate();
  for (const char* code : {"", "- -- -", "ÀBCDEF"})
    EXPECT_EQ(recover(code).body, R"({"error":"code invalide"})") << code;
  EXPECT_EQ(client.send_json("POST", "/api/auth/recovery/local", R"({"code":5})"s).status, 422u);
}

TEST_F(Recovery, WithoutAdminAccountsARecoveryStillSucceeds) {
  const auto code = regenerate();
  sql("DELETE FROM users");
  EXPECT_EQ(recover(code).status, 200u);
}

TEST_F(Recovery, AFailedCodeWriteLeavesThePasswordsAndTheCode) {
  const auto code = regenerate();
  const auto before = password_hash(admin_id);
  sql("CREATE TRIGGER refuse BEFORE UPDATE ON app_settings BEGIN SELECT RAISE(ABORT, 'ecriture refusee'); END");
  const auto r = recover(code);
  EXPECT_EQ(r.status, 400u);
  EXPECT_NE(r.body.find("ecriture refusee"), std::string::npos) << r.body;
  EXPECT_EQ(password_hash(admin_id), before);
  sql("DROP TRIGGER refuse");
  EXPECT_EQ(recover(code).status, 200u);
}

TEST_F(Recovery, TwoRecoveriesWithOneCodeSucceedOnce) {
  const auto code = regenerate();
  const auto port = server.port();
  auto attempt = [port, code] {
    test::HttpClient own(port);
    return own.send_json("POST", "/api/auth/recovery/local", nlohmann::json{{"code", code}});
  };
  auto a = std::async(std::launch::async, attempt);
  auto b = std::async(std::launch::async, attempt);
  const auto ra = a.get();
  const auto rb = b.get();
  EXPECT_EQ((ra.status == 200) + (rb.status == 200), 1) << ra.body << rb.body;
  const auto& winner = ra.status == 200 ? ra : rb;
  const auto& loser = ra.status == 200 ? rb : ra;
  EXPECT_EQ(loser.body, R"({"error":"code invalide"})");
  EXPECT_TRUE(auth::verify_password(winner.json()["temp_password"].get<std::string>(), password_hash(admin_id)));
}

TEST_F(Recovery, SupportRequestNamesTheInstallation) {
  stub.on("/functions/v1/request-password-reset-email", {500, R"({"ok":true})"});
  for (const auto& body : {""s, "[1]"s, R"({"email":"x@y.z"})"s}) {
    const auto r = client.send_json("POST", "/api/auth/recovery/support/request", body);
    EXPECT_EQ(r.status, 200u) << body;
    EXPECT_EQ(r.body, R"({"ok":true})");
  }
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, fmt::format(R"({{"machine_id_hash":"{}","product_code":"ZEL_DAVUD"}})", machine_id()));
  EXPECT_EQ(count("activity_log"), 0);
}

TEST_F(Recovery, SupportRequestRefusals) {
  const std::pair<test::StubReply, std::string> cases[] = {
      {{200, R"({"ok":false})"}, "envoi du code echoue"},
      {{200, R"({"ok":"true","error":""})"}, "envoi du code echoue"},
      {{200, R"({"ok":1,"error":5})"}, "envoi du code echoue"},
      {{200, R"({"error":null})"}, "envoi du code echoue"},
      {{200, R"(["ok"])"}, "envoi du code echoue"},
      {{200, R"("ok")"}, "envoi du code echoue"},
      {{400, R"({"ok":false,"error":"no_verified_email"})"},
       "aucun email verifie pour cet appareil \u2014 utilisez le code d'urgence local ou contactez le support"},
      {{400, R"({"ok":false,"error":"No_Verified_Email"})"}, "No_Verified_Email"},
      {{429, R"({"error":"trop de demandes"})"}, "trop de demandes"},
  };
  for (const auto& [reply, message] : cases) {
    stub.on("/functions/v1/request-password-reset-email", reply);
    const auto r = client.request("POST", "/api/auth/recovery/support/request");
    EXPECT_EQ(r.status, 400u) << reply.body;
    EXPECT_EQ(r.json(), (nlohmann::json{{"error", message}})) << reply.body;
  }
  stub.on("/functions/v1/request-password-reset-email", {200, "pas du json"});
  EXPECT_TRUE(client.request("POST", "/api/auth/recovery/support/request")
                  .json()["error"]
                  .get<std::string>()
                  .starts_with("reponse serveur invalide: "));
  std::filesystem::remove(server.data_dir() / "hosted_service.json");
  EXPECT_TRUE(client.request("POST", "/api/auth/recovery/support/request")
                  .json()["error"]
                  .get<std::string>()
                  .starts_with("connexion Supabase impossible: "));
}

TEST_F(Recovery, SupportVerificationReportsTheHostedAnswer) {
  const std::pair<test::StubReply, std::string> cases[] = {
      {{200, R"("ok")"}, R"({"ok":true,"status":"ok"})"},
      {{200, R"("OK")"}, R"({"ok":false,"status":"invalid"})"},
      {{200, R"(" ok")"}, R"({"ok":false,"status":"invalid"})"},
      {{200, R"("autre")"}, R"({"ok":false,"status":"invalid"})"},
      {{500, R"("used")"}, R"({"ok":false,"status":"used"})"},
      {{200, R"("expired")"}, R"({"ok":false,"status":"expired"})"},
      {{401, R"({"message":"cle invalide"})"}, R"({"ok":false,"status":"offline"})"},
      {{200, "true"}, R"({"ok":false,"status":"offline"})"},
  };
  for (const auto& [reply, expected] : cases) {
    stub.on("/rest/v1/rpc/verify_support_reset_code", reply);
    const auto r = post("/api/auth/recovery/support/verify", {{"code", "ZEL-RST-ABC123-def456"}});
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, expected) << reply.body;
  }
  EXPECT_EQ(stub.requests().back().body, fmt::format(R"({{"p_code_hash":"{}","p_server_id":"{}"}})",
                                                     auth::sha256_hex("ZELRSTABC123DEF456"), machine_id()));
  EXPECT_EQ(count("activity_log WHERE action = 'auth.recovery_support_verify' AND user_id IS NULL "
                  "AND detail = 'Code support Zel verifie'"),
            1);
  std::filesystem::remove(server.data_dir() / "hosted_service.json");
  EXPECT_EQ(post("/api/auth/recovery/support/verify", {{"code", "x"}}).body, R"({"ok":false,"status":"offline"})");
}

TEST_F(Recovery, SupportApplySetsTheTrimmedPasswordOnceConfirmed) {
  stub.on("/rest/v1/rpc/confirm_support_reset_recent", {200, "true"});
  for (const char* password : {"abcdefg", "  abcdefg  ", "\u3000abcdefg\u00a0"}) {
    const auto r = post("/api/auth/recovery/support/apply", {{"code", "c"}, {"new_password", password}});
    EXPECT_EQ(r.body, R"({"error":"le mot de passe doit contenir au moins 8 caracteres"})") << password;
  }
  EXPECT_TRUE(stub.requests().empty());

  const auto r =
      post("/api/auth/recovery/support/apply", {{"code", "zelrstabc123def456"}, {"new_password", " éléphant1 "}});
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true})");
  const auto request = stub.requests().back();
  EXPECT_EQ(request.body, fmt::format(R"({{"p_code_hash":"{}","p_server_id":"{}","p_window_minutes":10}})",
                                      auth::sha256_hex("ZELRSTABC123DEF456"), machine_id()));
  EXPECT_EQ(request.header("authorization"), "Bearer cle-publique-de-test");
  EXPECT_EQ(post("/api/auth/login", {{"username", "ada"}, {"password", "éléphant1"}}).status, 200u);
  EXPECT_EQ(count("activity_log WHERE action = 'auth.recovery_support_apply' AND user_id IS NULL "
                  "AND detail = 'Mot de passe reinitialise via support Zel'"),
            1);
}

TEST_F(Recovery, SupportApplyNeedsTheBooleanTrue) {
  const auto before = password_hash(admin_id);
  for (const test::StubReply& reply : {test::StubReply{200, "false"}, test::StubReply{200, R"("true")"},
                                       test::StubReply{401, R"({"message":"x"})"}, test::StubReply{200, ""}}) {
    stub.on("/rest/v1/rpc/confirm_support_reset_recent", reply);
    const auto r = post("/api/auth/recovery/support/apply", {{"code", "c"}, {"new_password", "motdepasse"}});
    EXPECT_EQ(r.body, R"j({"error":"verifiez d'abord le code (etape 1)"})j") << reply.body;
  }
  EXPECT_EQ(password_hash(admin_id), before);
}

TEST_F(Recovery, AHostedServiceThatNeverAnswersIsGivenUpAfterTheTimeLimit) {
  for (const char* path : {"/functions/v1/request-password-reset-email", "/rest/v1/rpc/verify_support_reset_code",
                           "/rest/v1/rpc/confirm_support_reset_recent"}) {
    stub.on(path, {200, "", Mode::NeverAnswer});
  }
  const auto port = server.port();
  auto call = [port](const char* path, nlohmann::json body) {
    return std::async(std::launch::async, [=] { return test::HttpClient(port).send_json("POST", path, body.dump()); });
  };
  auto request = call("/api/auth/recovery/support/request", nullptr);
  auto verify = call("/api/auth/recovery/support/verify", {{"code", "c"}});
  auto apply = call("/api/auth/recovery/support/apply", {{"code", "c"}, {"new_password", "motdepasse"}});
  EXPECT_TRUE(request.get().json()["error"].get<std::string>().starts_with("connexion Supabase impossible: "));
  EXPECT_EQ(verify.get().body, R"({"ok":false,"status":"offline"})");
  EXPECT_EQ(apply.get().body, R"j({"error":"verifiez d'abord le code (etape 1)"})j");
}

}  // namespace
}  // namespace zel

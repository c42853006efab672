/*
 * Creates the first administrator through the setup route, with a stub answering for the service
 * that confirms addresses. A request goes through the body reader, the test for a new
 * installation, the form checks and the confirmation, and only then is the user written and signed
 * in. The refusal tests also look at the stub's requests or the user count, because the order of
 * these steps is part of what is promised. The last tests cover simultaneous requests and requests
 * from other machines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "api/route_table.hpp"
#include "db/statement.hpp"
#include "platform/installation_id.hpp"
#include "support/hosted_stub.hpp"
#include "support/server_fixture.hpp"
#include "support/settled.hpp"
#include "support/staff.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using nlohmann::json;

constexpr const char* kConfirm = "/functions/v1/confirm-email-verified-recent";

class FirstAdmin : public test::ServerFixture {
 protected:
  // Confirms every address by default; a test about refusals registers another reply for the same
  // path.
  FirstAdmin() {
    stub.configure(server.data_dir());
    stub.on(kConfirm, {200, R"({"ok":true})"});
  }
  // A body that would be accepted, with the given keys replaced. The name and the username carry
  // outer spaces, so each successful creation also passes through the trimming.
  static json form(json changes = json::object()) {
    json body = {{"name", " Hery "}, {"username", " Patron "}, {"password", "motdepasse"}, {"email", "a@b.mg"}};
    body.update(changes);
    return body;
  }
  test::HttpResponse create(const json& body) { return client.send_json("POST", "/api/setup/create-admin", body); }

  test::HostedStub stub;
};

TEST_F(FirstAdmin, CreatesTheAdministratorAndSignsThemIn) {
  const auto r = create(form({{"email", "  Gerant@EXAMPLE.mg "}}));
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto reply = r.json();
  const auto& user = reply["user"];
  EXPECT_EQ(user["role"], "admin");
  EXPECT_EQ(user["name"], "Hery");
  EXPECT_EQ(user["username"], "Patron");
  // Neither the hashes nor the recovery address may appear in the reply, although the row holds
  // them.
  for (const char* secret : {"password_hash", "pin_hash", "pin_salt", "recovery_email"}) {
    EXPECT_FALSE(user.contains(secret)) << secret;
  }
  // The token is tried on a route that needs one, which shows that the reply really opened a
  // session.
  EXPECT_EQ(client.get("/api/setup/state", test::bearer(reply["token"])).status, 200u);

  auto c = server.state().pool->acquire();
  const auto row = db::query_one(c.db(), "SELECT * FROM users", [](const db::Row& stored) {
    // Reduces the row to the facts that can be predicted. The two times are compared with each
    // other, since their value is not known here.
    return json{{"role", stored.get<std::string>("role")},
                {"active", stored.get<std::int64_t>("active")},
                {"pin", stored.is_null("pin_hash")},
                {"email", stored.get<std::string>("recovery_email")},
                {"verified_when_created",
                 stored.get<std::string>("recovery_email_verified_at") == stored.get<std::string>("created_at")}};
  });
  EXPECT_EQ(row, (json{{"role", "admin"},
                       {"active", 1},
                       {"pin", true},
                       {"email", "gerant@example.mg"},
                       {"verified_when_created", true}}));
  // The two tests for null are joined as text, so "11" at the end means that both detail and
  // device are empty.
  EXPECT_EQ(db::query_scalar<std::string>(c.db(),
                                          "SELECT action || ',' || module || ',' || user_id || ',' || "
                                          "(detail IS NULL) || (device IS NULL) AS v FROM activity_log"),
            "auth.first_admin_created,auth," + user["id"].get<std::string>() + ",11");
  const auto asked = stub.requests();
  ASSERT_EQ(asked.size(), 1u);
  // The service receives the cleaned address and the identifier of this installation, and nothing
  // else from the form.
  EXPECT_EQ(
      asked[0].body,
      json({{"email", "gerant@example.mg"}, {"machine_id_hash", platform::get_machine_id(server.data_dir())}}).dump());
  EXPECT_EQ(client.get("/api/setup/needs-admin").body, R"({"needs_admin":false})");
}

TEST_F(FirstAdmin, OnlyANewInstallationAndWithoutAskingTheService) {
  // An inactive waiter already closes the route: what counts is that a user exists, not that an
  // administrator could sign in.
  test::add_staff(server.state(), {.name = "Ancien", .role = "serveur", .active = false});
  const auto r = create(form());
  EXPECT_EQ(r.status, 403u);
  EXPECT_EQ(r.body, R"({"error":"action non autorisee pour ce role"})");
  EXPECT_TRUE(stub.requests().empty());
  // The body reader still answers first.
  auto incomplete = form();
  // A missing field gives 422 even on an installation that would answer 403, because the body is
  // read before the route decides anything.
  incomplete.erase("email");
  EXPECT_EQ(create(incomplete).status, 422u);
}

TEST_F(FirstAdmin, FormRefusalsInTheirOrder) {
  // The first case has two faults and gets the message about the name, which fixes the order of
  // the checks. The wide space counts as blank like a normal one. The lengths sit near the limits:
  // 7 characters where 8 are needed, and 73 bytes where 72 are allowed.
  const std::pair<json, const char*> cases[] = {
      {{{"name", "   "}, {"password", "court"}}, "nom et identifiant requis"},
      {{{"username", "\u3000"}}, "nom et identifiant requis"},
      {{{"password", "sept777"}}, "le mot de passe doit contenir au moins 8 caracteres"},
      {{{"password", "\u00e9\u00e9\u00e9"}}, "le mot de passe doit contenir au moins 8 caracteres"},
      {{{"password", std::string(73, 'a')}}, "le mot de passe ne doit pas depasser 72 octets"},
      {{{"email", "pas-une-adresse"}}, "email de recuperation requis"},
      {{{"email", "   "}}, "email de recuperation requis"},
  };
  for (const auto& [changes, message] : cases) {
    const auto r = create(form(changes));
    EXPECT_EQ(r.status, 400u) << changes.dump();
    EXPECT_EQ(r.body, json({{"error", message}}).dump()) << changes.dump();
  }
  // The form is checked completely before the service is asked.
  EXPECT_TRUE(stub.requests().empty());
  EXPECT_EQ(count("users"), 0);
}

TEST_F(FirstAdmin, AnAddressTheServiceDoesNotConfirmIsRefused) {
  // Only a JSON true confirms an address. The string, the number 1, a missing key and an error
  // status are all treated as not confirmed.
  for (const test::StubReply& reply : {test::StubReply{200, R"({"ok":"true"})"}, test::StubReply{200, R"({"ok":1})"},
                                       test::StubReply{200, "{}"}, test::StubReply{404, ""}}) {
    stub.on(kConfirm, reply);
    const auto r = create(form());
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"j({"error":"verifiez d'abord votre email (code de confirmation)"})j");
  }
  EXPECT_EQ(count("users"), 0);
}

TEST_F(FirstAdmin, APasswordOfSpacesIsKeptAsTyped) {
  ASSERT_EQ(create(form({{"password", "        "}})).status, 200u);
  // Signing in with the same eight spaces proves that they were hashed as typed. The username has
  // no outer spaces here, because those were removed on creation.
  EXPECT_EQ(client.send_json("POST", "/api/auth/login", json{{"username", "Patron"}, {"password", "        "}}).status,
            200u);
}

TEST_F(FirstAdmin, TwoCreationsAtOnceMakeOneAdministrator) {
  // Sized before the threads start, so each one writes to its own element and the vector never
  // moves.
  std::vector<unsigned> statuses(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    threads.emplace_back([&, i] {
      auto c = server.client();
      // The usernames differ, so the three refusals cannot come from a name already taken; they
      // come from the rule that only one first administrator can exist.
      statuses[i] =
          c.send_json("POST", "/api/setup/create-admin", form({{"username", "admin" + std::to_string(i)}})).status;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200u), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 403u), 3);
  EXPECT_EQ(count("users"), 1);
}

TEST_F(FirstAdmin, FirstRunOperationsAnswerOnlyTheMainPc) {
  // Requests are handed to the router directly, because a test client on this machine could not
  // pretend to come from another address.
  const auto router = api::build_router(server.state());
  for (const char* path : {"/api/setup/create-admin", "/api/setup/restore-cloud"}) {
    // The last form is an IPv4 address written as IPv6, which must be recognised as another
    // machine too.
    for (const char* peer : {"192.168.1.20", "10.0.0.5", "::ffff:192.168.1.20"}) {
      http::Request request;
      request.method = "POST";
      request.path = path;
      request.remote_ip = peer;
      request.headers.add("Content-Type", "application/json");
      // The body is complete and valid, so the sender's address is the only ground for the
      // refusal.
      request.body = form().dump();
      const auto reply = test::settled(router.dispatch(request));
      EXPECT_EQ(reply.status, 403u) << path << " " << peer;
      EXPECT_EQ(reply.body, R"({"error":"action non autorisee pour ce role"})");
    }
  }
  EXPECT_TRUE(stub.requests().empty());
  EXPECT_EQ(count("users"), 0);
}

}  // namespace
}  // namespace zel

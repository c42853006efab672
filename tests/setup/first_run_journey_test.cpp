// What a new user walks on a fresh installation without the maker's hosted service, from the
// first run to a paid order, with no account written by hand.

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "support/log_capture.hpp"
#include "support/staff.hpp"
#include "support/test_server.hpp"
#include "support/verification_code.hpp"

namespace zel {
namespace {

using nlohmann::json;

TEST(FirstRunJourney, ANewInstallationGoesFromItsFirstAdministratorToAPaidOrder) {
  // The capture is created before the server so that what the server logs from its start on can be
  // read back: the verification code below comes from there.
  const test::LogCapture log;
  const test::TestServer server;
  auto client = server.client();
  // Sends one JSON request and reports a status other than 200 with its target and body. The check
  // is an EXPECT, so the lambda can still return a value; on failure that value is a null json.
  auto post = [&](const std::string& target, const json& body, const test::HeaderList& headers = {}) {
    auto reply = client.send_json("POST", target, body, headers);
    EXPECT_EQ(reply.status, 200u) << target << ": " << reply.body;
    return reply.status == 200u ? reply.json() : json();
  };

  EXPECT_EQ(client.get("/api/setup/needs-admin").body, R"({"needs_admin":true})");
  post("/api/onboarding/send-verification", {{"email", "gerant@resto.mg"}});
  const auto code = test::logged_code(log, "gerant@resto.mg");
  // Stops here when no code was logged, since the verification and the account creation both build
  // on it.
  ASSERT_FALSE(code.empty());
  post("/api/onboarding/verify-code", {{"email", "gerant@resto.mg"}, {"code", code}});
  // Uses the address verified just above, so the order of these three requests matters.
  const auto created = post(
      "/api/setup/create-admin",
      {{"name", "Hery Rakoto"}, {"username", "hery"}, {"password", "premier-service"}, {"email", "gerant@resto.mg"}});
  ASSERT_EQ(created["user"]["role"], "admin");
  EXPECT_EQ(client.get("/api/setup/needs-admin").body, R"({"needs_admin":false})");

  // The session comes from a login with the credentials just created, not from the creation reply,
  // which proves that the stored password works.
  const auto signed_in = post("/api/auth/login", {{"username", "hery"}, {"password", "premier-service"}});
  ASSERT_TRUE(signed_in.contains("token"));
  const auto admin = test::bearer(signed_in["token"]);

  const auto category = post("/api/menu/categories", {{"name", "Plats"}}, admin);
  const auto dish =
      post("/api/menu/items", {{"category_id", category["id"]}, {"name", "Romazava"}, {"price", 12000}}, admin);
  const auto order =
      post("/api/orders",
           {{"source", "serveur"}, {"items", json::array({{{"menu_item_id", dish["id"]}, {"quantity", 2}}})}}, admin);
  const std::string id = order["id"];
  // The order walks through its states in this sequence, each path taking the id at its
  // placeholder. The template is a loop variable rather than a constant, hence fmt::runtime.
  for (const char* step : {"/api/orders/{}/send", "/api/kitchen/orders/{}/accept", "/api/kitchen/orders/{}/start",
                           "/api/kitchen/orders/{}/ready", "/api/orders/{}/serve"}) {
    post(fmt::format(fmt::runtime(step), id), json::object(), admin);
  }
  // Pays the total the order reply gave, so the test does not depend on how the total is computed.
  post("/api/payments", {{"order_id", id}, {"method", "especes"}, {"amount", order["total"]}}, admin);
  EXPECT_EQ(client.get("/api/orders/" + id, admin).json()["status"], "paid");
}

}  // namespace
}  // namespace zel

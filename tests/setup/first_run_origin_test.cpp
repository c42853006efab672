/*
 * Sends each unauthenticated first-run operation once for every combination of Origin and Host
 * headers, and checks whether it reaches the operation or is refused at the door. A request let
 * through shows as 400, a refused one as 403 with the fixed body. A stub replaces the hosted
 * service and counts what arrives there, so the last check covers side effects as well as replies.
 * A second test confirms that the restriction does not extend to an ordinary public route.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/hosted_stub.hpp"
#include "support/replies.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using nlohmann::json;

using test::kForbidden;

// The operations that need no session token, each with a body its own checks refuse at once,
// so that a request let through answers 400 without creating or sending anything.
struct Operation {
  const char* path;
  const char* body;
};
constexpr Operation kOperations[] = {
    {"/api/setup/create-admin", R"({"name":"  ","username":"u","password":"motdepasse","email":"a@b"})"},
    {"/api/setup/restore-cloud", R"({"email":"sans-arobase"})"},
    {"/api/onboarding/send-verification", R"({"email":"a@b"})"},
    {"/api/onboarding/verify-code", R"({"email":"a@b","code":"123456"})"},
};

TEST(FirstRunOrigin, OnlyTheProgramsOwnPagesMayAct) {
  test::TestServer server;
  test::HostedStub stub;  // answers 404 to everything, which the relays report as 400
  stub.configure(server.data_dir());
  // The port is known only once the server runs, so the cases for its own host are built from it.
  const auto port = std::to_string(server.port());
  struct Case {
    std::string what;
    // Empty means that no Origin header is sent, which differs from the literal text "null" that
    // browsers send for an opaque origin.
    std::optional<std::string> origin;
    std::string host;
    bool allowed;
  };
  // Seven cases pass and six do not. Port 4180 on a loopback name passes even with a bare Host,
  // while 9999 does not. Otherwise the origin must agree with Host, port included, and agreement
  // alone is not enough: evil.example with the right port in both headers is still refused,
  // because the name is not a loopback one.
  const Case cases[] = {
      {"no origin", std::nullopt, "127.0.0.1", true},
      {"desktop window", "zel://app", "127.0.0.1", true},
      {"localhost", "http://localhost:4180", "127.0.0.1", true},
      {"loopback v4", "http://127.0.0.1:4180", "127.0.0.1", true},
      {"loopback v6", "http://[::1]:4180", "127.0.0.1", true},
      {"own host", "http://127.0.0.1:" + port, "127.0.0.1:" + port, true},
      {"own host by name", "http://localhost:" + port, "localhost:" + port, true},
      {"any web page", "https://evil.example", "127.0.0.1", false},
      {"opaque origin", "null", "127.0.0.1", false},
      {"another port", "http://localhost:9999", "127.0.0.1", false},
      {"own host without its port", "http://127.0.0.1", "127.0.0.1:" + port, false},
      {"a name rebound to the loopback", "http://evil.example:" + port, "evil.example:" + port, false},
      {"a look-alike scheme", "zel://app.evil", "127.0.0.1", false},
  };
  auto client = server.client();
  for (const auto& operation : kOperations) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} from {}", operation.path, c.what));
      test::HeaderList headers = {{"host", c.host}};
      if (c.origin) headers.emplace_back("origin", *c.origin);
      const auto r = client.send_json("POST", operation.path, std::string(operation.body), headers);
      if (c.allowed) {
        EXPECT_EQ(r.status, 400u) << r.body;
      } else {
        EXPECT_EQ(r.status, 403u);
        EXPECT_EQ(r.body, kForbidden);
      }
    }
  }
  // Refused requests reached nothing: the relays asked the hosted service only when let through.
  std::size_t allowed = 0;
  for (const auto& c : cases) allowed += c.allowed ? 1 : 0;
  // Two of the four operations relay, so seven allowed cases give 14 requests. A refused request
  // that had still been relayed would raise the count.
  EXPECT_EQ(stub.requests().size(), 2 * allowed);
}

// The origin refused above can still read the public settings, and the wildcard header lets a
// browser hand it the reply.
TEST(FirstRunOrigin, OtherRoutesStillAnswerEveryOrigin) {
  test::TestServer server;
  const auto r = server.client().get("/api/settings/public", {{"origin", "https://evil.example"}});
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("access-control-allow-origin"), "*");
}

}  // namespace
}  // namespace zel

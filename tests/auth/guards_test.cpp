/*
 * Puts the role guards behind probe routes on a real socket and checks over HTTP whom they let in.
 * A request goes from the test client to the probe server, through the router into a guard, which
 * reads the test server's state to judge the token. A passing guard yields the caller, echoed as
 * JSON; a refusal comes back as 401 or 403. Tests change accounts and sessions directly in the
 * database, and the probe sees this because both servers share one state.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "api/guards.hpp"
#include "api/routes.hpp"
#include "auth/role.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "support/staff.hpp"
#include "support/test_server.hpp"

namespace zel {
namespace {

using Guard = auth::Claims (*)(const AppState&, const http::Request&);

// The keys double as probe paths, so "admin" is served at /probe/admin. The guard that also admits
// guests has another return type, does not fit this pointer type and gets its own route.
const std::map<std::string, Guard> kGuards = {
    {"admin", api::require_admin},
    {"admin_or_gerant", api::require_admin_or_gerant},
    {"admin_gerant_or_chef_service", api::require_admin_gerant_or_chef_service},
    {"admin_gerant_or_chef_cuisine", api::require_admin_gerant_or_chef_cuisine},
    {"admin_gerant_chef_service_or_serveur", api::require_admin_gerant_chef_service_or_serveur},
};

// Each guard in front of a probe route, served on a socket of its own over the test
// server's state; the probe answers the role the guard let through.
class Guards : public ::testing::Test {
 protected:
  // Routes are registered before the server listens, so no request can meet a half-filled router.
  // The lambda copies the guard's pointer and does not depend on the loop variable.
  Guards() {
    api::Routes routes(router_, server.state());
    for (const auto& [name, guard] : kGuards) {
      routes.get("/probe/" + name, [guard](const AppState& state, http::Request& request) {
        return api::json_reply(nlohmann::json{{"role", guard(state, request).role}});
      });
    }
    routes.get("/probe/staff_or_guest", [](const AppState& state, http::Request& request) {
      const auto caller = api::require_staff_or_guest(state, request);
      // The guard returns either a guest session or staff claims; get_if yields null for staff,
      // which leads to the second reply.
      if (const auto* guest = std::get_if<auth::GuestSession>(&caller)) {
        return api::json_reply(nlohmann::json{{"session", guest->session_id}, {"table", guest->table_id}});
      }
      return api::json_reply(nlohmann::json{{"staff", std::get<auth::Claims>(caller).sub}});
    });
    // Port 0 lets the system pick a free port, so the number is known only after this call.
    probe_.listen("127.0.0.1", 0);
  }
  // Closing happens in the destructor's body, before any member is destroyed, because the server's
  // handler still reaches router_ through this.
  ~Guards() override { probe_.close(); }

  unsigned status(const std::string& guard, const test::HeaderList& headers = {}) {
    return client().get("/probe/" + guard, headers).status;
  }
  // The client is built on first use, when the port is known, and then reused for the rest of the
  // test.
  test::HttpClient& client() {
    if (!client_) client_.emplace(probe_.port());
    return *client_;
  }

  // Declaration order matters: the probe server is built from runtime_, and members are destroyed
  // in reverse, so the runtime outlives it.
  test::TestServer server;
  http::Router router_;
  Runtime runtime_{1, 2};
  http::Server probe_{runtime_.io_contexts(), runtime_.pools(),
                      [this](http::Request& r) { return router_.dispatch(r); }};
  std::optional<test::HttpClient> client_;
};

TEST_F(Guards, EachGuardLetsThroughItsRolesOnly) {
  const std::map<std::string, std::set<std::string>> passes = {
      {"admin", {"admin"}},
      {"admin_or_gerant", {"admin", "gerant"}},
      {"admin_gerant_or_chef_service", {"admin", "gerant", "chef_service"}},
      {"admin_gerant_or_chef_cuisine", {"admin", "gerant", "chef_cuisine"}},
      {"admin_gerant_chef_service_or_serveur", {"admin", "gerant", "chef_service", "serveur"}},
  };
  // Every role is tried against every guard, so a role missing from a guard's set must get 403:
  // its token is valid, but its rights fall short.
  for (const auto role : auth::kAllRoles) {
    const std::string text(auth::role_text(role));
    const auto id = test::add_staff(server.state(), {.name = text, .role = text});
    const auto headers = test::bearer(test::token_for(server.state(), id));
    for (const auto& [guard, allowed] : passes) {
      const auto r = client().get("/probe/" + guard, headers);
      if (allowed.count(text) > 0) {
        EXPECT_EQ(r.status, 200u) << guard << " " << text;
        EXPECT_EQ(r.json()["role"], text);
      } else {
        EXPECT_EQ(r.status, 403u) << guard << " " << text;
        EXPECT_EQ(r.body, R"({"error":"action non autorisee pour ce role"})");
      }
    }
  }
}

TEST_F(Guards, WithoutAUsableTokenEveryGuardAnswers401) {
  const auto id = test::add_staff(server.state(), {.name = "Ada", .role = "admin"});
  const auto token = test::token_for(server.state(), id);
  // The token was issued while the account was active, so its signature and expiry hold and the
  // account's state is what refuses it.
  test::run_sql(server.state(), "UPDATE users SET active = 0 WHERE id = ?", id);
  for (const auto& [guard, fn] : kGuards) {
    for (const auto& headers : {test::HeaderList{}, test::bearer("abc"), test::bearer(token)}) {
      const auto r = client().get("/probe/" + guard, headers);
      EXPECT_EQ(r.status, 401u) << guard;
      EXPECT_EQ(r.body, R"({"error":"non autorise"})");
    }
  }
}

// Adds three tables with one session each: s1 active, s2 closed, s3 expired. The latter two have
// expiry dates far ahead, so their status alone can turn them away.
class StaffOrGuest : public Guards {
 protected:
  StaffOrGuest() {
    // Session s1's expiry has passed: only its status counts.
    test::run_sql(server.state(),
                  "INSERT INTO table_zones (id, name) VALUES ('z1', 'Salle');"
                  "INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) VALUES "
                  "('t1', 'z1', '1', 'qr1', '2026-01-01T00:00:00Z'), ('t2', 'z1', '2', 'qr2', '2026-01-01T00:00:00Z'),"
                  "('t3', 'z1', '3', 'qr3', '2026-01-01T00:00:00Z');"
                  "INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at) VALUES "
                  "('s1', 't1', 'invite', 'active', '2026-01-01T00:00:00Z', '2000-01-01T00:00:00Z'),"
                  "('s2', 't2', 'fermee', 'closed', '2026-01-01T00:00:00Z', '2999-01-01T00:00:00Z'),"
                  "('s3', 't3', 'expiree', 'expired', '2026-01-01T00:00:00Z', '2999-01-01T00:00:00Z')");
  }
  test::HttpResponse call(const test::HeaderList& headers) { return client().get("/probe/staff_or_guest", headers); }
};

TEST_F(StaffOrGuest, AStaffTokenDecidesElseTheGuestToken) {
  const auto id = test::add_staff(server.state(), {.name = "Zoe", .role = "serveur"});
  auto headers = test::bearer(test::token_for(server.state(), id));
  headers.emplace_back("x-guest-token", "invite");
  EXPECT_EQ(call(headers).json(), (nlohmann::json{{"staff", id}}));
  // A bearer token that fails does not end the request; the guest token is still tried.
  EXPECT_EQ(call({{"authorization", "Bearer perime"}, {"x-guest-token", "invite"}}).json(),
            (nlohmann::json{{"session", "s1"}, {"table", "t1"}}));
  // The same guest token opens none of the role guards.
  for (const auto& guard : kGuards) EXPECT_EQ(status(guard.first, {{"x-guest-token", "invite"}}), 401u) << guard.first;
}

TEST_F(StaffOrGuest, OnlyTheExactTokenOfAnActiveSessionIsAGuest) {
  // Besides the two ended sessions, the near misses differ from "invite" in case, length or a
  // trailing non-ASCII byte.
  for (const char* token : {"fermee", "expiree", "INVITE", "invit", "", "invite\x80"}) {
    const auto r = call({{"x-guest-token", token}});
    EXPECT_EQ(r.status, 401u) << token;
    EXPECT_EQ(r.body, R"({"error":"non autorise"})");
  }
  EXPECT_EQ(call({}).status, 401u);
}

TEST_F(StaffOrGuest, AFailedLookupIs500) {
  // Without the table the lookup itself fails. The status tells this apart from a refusal, while
  // the body stays the same.
  test::run_sql(server.state(), "DROP TABLE table_sessions");
  const auto r = call({{"x-guest-token", "invite"}});
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.body, R"({"error":"non autorise"})");
}

}  // namespace
}  // namespace zel

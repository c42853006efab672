/*
 * Sends a request to each listed kitchen route as callers who must be refused, and checks that the
 * status and error are the same everywhere and that nothing was written. A second test lets the
 * permitted roles read the order list, then changes a role in the database under a token already
 * issued. The routes are built once on a single arranged order, which the SQL checks at the end
 * rely on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitchen/fixture.hpp"

namespace zel::test {
namespace {

class KitchenGuard : public KitchenFixture {
 protected:
  struct Route {
    std::string method;
    std::string target;
    std::string body;  // sent as JSON when not empty
  };
  // Every kitchen route, on an order that each step could take and with a body each reader takes.
  std::vector<Route> routes() {
    // The order has a table and a real dish, so a call-server or rupture request that slipped past
    // the guard would leave a row or a changed status to find.
    const auto o = order("sent", table());
    const auto dish_id = o.items[0].menu_item_id.value();
    const auto id = o.order.id;
    return {
        {"GET", "/api/kitchen/orders", ""},
        {"POST", "/api/kitchen/orders/" + id + "/accept", ""},
        {"POST", "/api/kitchen/orders/" + id + "/start", ""},
        {"POST", "/api/kitchen/orders/" + id + "/ready", ""},
        {"POST", "/api/kitchen/items/" + o.items[0].id + "/ready", ""},
        {"POST", "/api/kitchen/orders/" + id + "/add-time", R"({"minutes":5})"},
        {"POST", "/api/kitchen/orders/" + id + "/toggle-priority", ""},
        {"POST", "/api/kitchen/orders/" + id + "/rupture", R"({"menu_item_id":")" + dish_id + "\"}"},
        {"POST", "/api/kitchen/orders/" + id + "/call-server", ""},
    };
  }
  HttpResponse send(const Route& route, const HeaderList& headers) {
    if (route.body.empty()) return client.request(route.method, route.target, "", headers);
    return client.send_json(route.method, route.target, route.body, headers);
  }
};

TEST_F(KitchenGuard, OnlyAdminGerantAndChefCuisineReachAnyRoute) {
  struct Case {
    std::string name;
    HeaderList headers;
    unsigned status;
    std::string error;
  };
  // A genuine token of a role that is refused with 403. Getting 401 in the two malformed cases
  // therefore shows that the header itself was not accepted.
  const auto token = token_for(server.state(), add_staff(server.state(), {.name = "S", .role = "chef_service"}));
  std::vector<Case> cases = {
      {"no token", {}, 401, "non autorise"},
      {"lower-case bearer", {{"authorization", "bearer " + token}}, 401, "non autorise"},
      {"token alone", {{"authorization", token}}, 401, "non autorise"},
      {"forged token", {{"authorization", "Bearer x.y.z"}}, 401, "non autorise"},
  };
  // These sessions are valid, so the refusal comes from the role and is 403 rather than 401.
  for (const std::string role : {"chef_service", "serveur", "caissier", "livreur"}) {
    cases.push_back({role, new_staff_session(server.state(), role), 403, "action non autorisee pour ce role"});
  }
  // Called once, outside the loops, because each call arranges another order and dish, while the
  // queries below expect one row of each.
  const auto all = routes();
  for (const auto& c : cases) {
    for (const auto& route : all) {
      SCOPED_TRACE(c.name + " " + route.method + " " + route.target);
      const auto r = send(route, c.headers);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.json(), (nlohmann::json{{"error", c.error}}));
    }
  }
  // Nothing was read far enough to change anything.
  EXPECT_EQ(sql_text("SELECT status || extra_minutes || priority FROM orders"), "sent00");
  EXPECT_EQ(sql_text("SELECT status FROM menu_items"), "disponible");
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM server_call_requests"), "0");
  // Arranging the order logs its own order.created row, which is left out of the count.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log WHERE action != 'order.created'"), "0");
  EXPECT_TRUE(take_events().empty());
}

TEST_F(KitchenGuard, TheRoleInTheAccountDecidesAndTheKitchenRolesPass) {
  for (const std::string role : {"admin", "gerant", "chef_cuisine"}) {
    SCOPED_TRACE(role);
    EXPECT_EQ(client.get("/api/kitchen/orders", new_staff_session(server.state(), role)).status, 200u);
  }
  // A chef moved to the floor loses the kitchen with the token it already holds.
  sql("UPDATE users SET role = 'serveur' WHERE id = ?", chef_id);
  // The answer is 401, not the 403 a fresh serveur session gets: the old token stops working
  // altogether.
  EXPECT_EQ(client.get("/api/kitchen/orders", chef).status, 401u);
}

}  // namespace
}  // namespace zel::test

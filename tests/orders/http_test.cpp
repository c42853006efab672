#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "support/server_fixture.hpp"
#include "support/staff.hpp"

namespace zel {
namespace {

using nlohmann::json;

class OrderRoute : public test::ServerFixture {
 protected:
  test::HttpResponse post(const std::string& body, const test::HeaderList& headers) {
    return client.send_json("POST", "/api/orders", body, headers);
  }
  std::string dish(double price) {
    const auto id = new_id();
    sql("INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES (?, 'cat', 'Plat', ?, 't0')", id,
        price);
    return id;
  }

  std::string waiter_id = test::add_staff(server.state(), {.name = "W", .role = "livreur"});
  test::HeaderList waiter = test::bearer(test::token_for(server.state(), waiter_id));

  void SetUp() override {
    sql("INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats')");
    sql("INSERT INTO table_zones (id, name) VALUES ('zone', 'Salle')");
    sql("INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) "
        "VALUES ('t1', 'zone', '1', 'qr', 't0')");
  }
};

TEST_F(OrderRoute, AnyStaffMemberPlacesAnOrderUnderAStaffSource) {
  const auto d = dish(12.5);
  struct Case {
    std::string source;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"serveur", "serveur"},   {"caisse", "caisse"},  {"gerant", "gerant"}, {"interne", "interne"},
      {"client_qr", "serveur"}, {"Caisse", "serveur"}, {"", "serveur"},      {"interne ", "serveur"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto r = post(json{{"source", c.source}, {"items", {{{"menu_item_id", d}, {"quantity", 2}}}}}.dump(), waiter);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    const auto order = r.json();
    EXPECT_EQ(order["source"], c.stored);
    EXPECT_EQ(order["server_id"], waiter_id);
    EXPECT_EQ(order["table_id"], nullptr);
    EXPECT_EQ(order["order_type"], "dine_in");
    EXPECT_EQ(order["order_channel"], "sur_place");
    EXPECT_EQ(order["items"][0]["options_json"], "[]");
    // The reply form: the order's keys in field order, numbers by the shared writer.
    EXPECT_EQ(r.body.rfind(R"({"id":")", 0), 0u);
    EXPECT_NE(r.body.find(R"("subtotal":25.0,"discount_total":0.0,"service_charge":0.0,"total":25.0,)"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find(R"("extra_minutes":0,"priority":0,"order_type":"dine_in")"), std::string::npos);
  }
}

TEST_F(OrderRoute, RefusalsComeAsErrorReplies) {
  struct Case {
    std::string body;
    unsigned status;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {R"({"source":"serveur"})", 400, R"({"error":"une commande doit avoir une table ou au moins un article"})"},
      {R"({"source":"serveur","items":[{"menu_item_id":"x","quantity":1}]})", 400,
       R"({"error":"plat introuvable: x"})"},
      {R"({"source":"serveur","table_id":"t1","order_channel":"sms"})", 500, ""},
      {R"({"source":"serveur","table_id":"nowhere"})", 500, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = post(c.body, waiter);
    EXPECT_EQ(r.status, c.status);
    if (!c.reply.empty()) {
      EXPECT_EQ(r.body, c.reply);
    }
    if (c.status == 500) {
      EXPECT_TRUE(r.json()["error"].get<std::string>().starts_with("error returned from database: (code: ")) << r.body;
    }
  }
  EXPECT_EQ(post(R"({"source":"serveur","table_id":"t1"})", {}).status, 401u);
  const auto guest = post(R"({"source":"serveur","table_id":"t1"})", {{"x-guest-token", "g"}});
  EXPECT_EQ(guest.status, 401u);
  EXPECT_EQ(guest.body, R"({"error":"non autorise"})");
  EXPECT_EQ(count("orders"), 0);
}

TEST_F(OrderRoute, AnUnreadableBodyIsRefusedWithWhatIsWrongInIt) {
  const std::string line = R"({"source":"serveur","items":[{"menu_item_id":"m","quantity":)";
  struct Case {
    std::string body;
    unsigned status;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"{}", 422, "missing field `source` at line 1 column 2"},
      {R"({"source":"s","source":"t"})", 422, "duplicate field `source`"},
      {R"({"source":"s","items":null})", 422, "items: invalid type: null, expected a sequence"},
      {R"({"source":"s","order_type":null})", 422, "order_type: invalid type: null, expected a string"},
      {line + "2.5}]}", 422, "items[0].quantity: invalid type: floating point `2.5`"},
      {line + "9223372036854775808}]}", 422, "items[0].quantity: invalid value: integer `9223372036854775808`"},
      {line + R"(1,"options":[{"name":"o","price_delta":"5"}]}]})", 422,
       "items[0].options[0].price_delta: invalid type: string \"5\""},
      {R"({"source":"s","items":[{"quantity":1}]})", 422, "items[0]: missing field `menu_item_id`"},
      {"[null]", 422, "invalid length 1, expected struct CreateOrderDto with 8 elements"},
      {R"([null,"s",null,[["m"]]])", 422, "[3][0]: invalid length 1, expected struct NewOrderItemDto with 4 elements"},
      {R"([null,"s",null,[],null,"dine_in","sur_place",null,1])", 400, "Failed to parse the request body as JSON"},
      {"", 400, "Failed to parse the request body as JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = post(c.body, waiter);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.detail), std::string::npos) << r.body;
  }
}

TEST_F(OrderRoute, TheArrayFormTakesItsDefaults) {
  const auto d = dish(4);
  const auto r = post(json::array({"t1", "caisse", "vite", json::array({json::array({d, 3})})}).dump(), waiter);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto order = r.json();
  EXPECT_EQ(order["table_id"], "t1");
  EXPECT_EQ(order["source"], "caisse");
  EXPECT_EQ(order["notes_client"], "vite");
  EXPECT_EQ(order["order_type"], "dine_in");
  EXPECT_EQ(order["order_channel"], "sur_place");
  EXPECT_EQ(order["total"], 12.0);
  EXPECT_EQ(order["items"][0]["quantity"], 3);
  EXPECT_EQ(post(R"([null,"serveur"])", waiter).body,
            R"({"error":"une commande doit avoir une table ou au moins un article"})");
}

TEST_F(OrderRoute, AReplayAnswersTheStoredOrderAndItsRowMustDecode) {
  const auto body = R"({"source":"serveur","table_id":"t1","idempotency_key":"k"})";
  const auto events = server.state().events->subscribe();
  const auto first = post(body, waiter);
  ASSERT_EQ(first.status, 200u);
  const auto announced = events->try_next();
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const events::Publication>>(announced));
  const auto& event = std::get<std::shared_ptr<const events::Publication>>(announced)->event;
  EXPECT_EQ(event.event, "order.created");
  EXPECT_EQ(event.table_id, "t1");
  EXPECT_EQ(event.data, first.json());
  EXPECT_EQ(event.to_text().find(R"({"event":"order.created","table_id":"t1","data":{"cancelled_reason":null,)"), 0u);
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const events::Publication>>(events->try_next()));  // table.updated

  const auto again = post(body, waiter);
  EXPECT_EQ(again.body, first.body);
  EXPECT_TRUE(std::holds_alternative<events::Receiver::Empty>(events->try_next()));

  sql("UPDATE orders SET priority = 1.5");
  const auto broken = post(body, waiter);
  EXPECT_EQ(broken.status, 500u);
  EXPECT_EQ(broken.body, R"({"error":"error occurred while decoding column \"priority\": expected INTEGER"})");
}

TEST_F(OrderRoute, AnAccountThatNoLongerHoldsItsTokenPlacesNothing) {
  const auto d = dish(5);
  const auto body = [&](const char* key) {
    return json{{"source", "serveur"}, {"idempotency_key", key}, {"items", {{{"menu_item_id", d}, {"quantity", 1}}}}}
        .dump();
  };
  ASSERT_EQ(post(body("k"), waiter).status, 200u);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"deactivated", "UPDATE users SET active = 0 WHERE id = ?"},
      {"given another role", "UPDATE users SET role = 'serveur' WHERE id = ?"},
      {"deleted", "DELETE FROM users WHERE id = ?"},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    const auto id = test::add_staff(server.state(), {.name = "X", .role = "caissier"});
    const auto headers = test::bearer(test::token_for(server.state(), id));
    sql(change, id);
    for (const char* key : {"new", "k"}) {  // a stored key's order is not handed over either
      const auto r = post(body(key), headers);
      EXPECT_EQ(r.status, 401u);
      EXPECT_EQ(r.body, R"({"error":"non autorise"})");
    }
  }
  EXPECT_EQ(count("orders"), 1);
}

TEST_F(OrderRoute, ASavedSettingIsSeenByTheVeryNextOrder) {
  const auto d = dish(100);
  const auto admin = test::new_staff_session(server.state(), "admin");
  const auto body = json{{"source", "serveur"}, {"items", {{{"menu_item_id", d}, {"quantity", 1}}}}}.dump();
  struct Case {
    const char* name;
    std::string settings;  // saved through the route, or written straight into the row
    bool by_route;
    double total;
  };
  const std::vector<Case> cases = {
      {"a service charge", R"({"pos":{"service_charge_percent":10}})", true, 110},
      {"tax on top", R"({"tax":{"enabled":true,"rate_percent":20,"prices_include_tax":false}})", true, 132},
      {"the charge removed", R"({"pos":{"service_charge_percent":0}})", true, 120},
      {"the row written by other means", R"({"pos":{"service_charge_percent":50}})", false, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.by_route) {
      ASSERT_EQ(client.send_json("POST", "/api/settings", c.settings, admin).status, 200u);
    } else {
      sql("UPDATE app_settings SET value = ? WHERE key = 'app_settings'", c.settings);
    }
    const auto r = post(body, waiter);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()["total"], c.total);
  }
}

}  // namespace
}  // namespace zel

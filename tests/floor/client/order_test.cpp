/*
 * Checks who may read an order at /api/client/orders/:id and what the reply holds. The fixture
 * builds two tables with an order each, a counter order without a table, and two guest sessions;
 * the tests then read orders with staff credentials, a guest token, both or neither. Valid staff
 * credentials win over a guest token, which opens just the orders of its own table.
 */
#include <gtest/gtest.h>

#include "support/floor_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class ClientOrder : public test::FloorTest {
 public:
  // Runs after the member initializers below, so the tables and orders it refers to already exist.
  ClientOrder() {
    // The status decides here, not the expiry: 'mine' is active and can read although its expiry
    // lies before the clock's 10:00Z, while 'closed' expires at 16:00Z and is refused.
    test::run_sql(state(),
                  "INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at) "
                  "VALUES ('s1', ?, 'mine', 'active', 'x', '2026-06-15T09:00:00Z'), "
                  "('s2', ?, 'closed', 'closed', 'x', '2026-06-15T16:00:00Z')",
                  mine.id, theirs.id);
    // The later line is inserted first, so the expected order, Romazava then Koba, can't come from
    // the order of insertion.
    test::run_sql(state(),
                  "INSERT INTO order_items (id, order_id, name_snapshot, price_snapshot, status, created_at) "
                  "VALUES ('b', ?, 'Koba', 2000, 'cancelled', '2026-06-15T09:02:00Z'), "
                  "('a', ?, 'Romazava', 13000, 'pending', '2026-06-15T09:01:00Z')",
                  my_order, my_order);
  }
  test::HttpResponse read(const std::string& id, const test::HeaderList& headers) {
    return client.get("/api/client/orders/" + id, headers);
  }

  // Members are built in the order of declaration, and this one has to hold: the tables need the
  // zone, and the orders need a table's id.
  std::string zone = test::add_zone(state(), "Salle");
  test::TableRef mine = test::add_table(state(), zone, "1");
  test::TableRef theirs = test::add_table(state(), zone, "2");
  std::string my_order = test::add_order(state(), mine.id, "sent", "2026-06-15T09:00:00Z", 15000);
  std::string their_order = test::add_order(state(), theirs.id, "sent", "2026-06-15T09:00:00Z");
  std::string counter_order = test::add_order(state(), "", "draft", "2026-06-15T09:00:00Z");
};

TEST_F(ClientOrder, AGuestFollowsTheOrdersOfTheirTableWithTheirLines) {
  const auto r = read(my_order, {{"x-guest-token", "mine"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto order = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(order.size(), 21u);
  EXPECT_EQ(order.begin().key(), "id");
  EXPECT_EQ(order["total"], 15000.0);
  std::vector<std::string> lines;
  for (const auto& item : order["items"])
    lines.push_back(item["name_snapshot"].get<std::string>() + " " + item["status"].get<std::string>());
  EXPECT_EQ(lines, (std::vector<std::string>{"Romazava pending", "Koba cancelled"}));
  // A garbled staff token leaves the guest token to decide.
  EXPECT_EQ(read(my_order, {{"authorization", "Bearer x"}, {"x-guest-token", "mine"}}).body, r.body);
}

TEST_F(ClientOrder, WhoReadsWhat) {
  // Takes the first header out of the list, so that it can stand beside a guest token in one
  // request.
  const auto staff = as("livreur")[0];
  struct Case {
    const char* situation;
    std::string order;
    test::HeaderList headers;
    unsigned status;
    const char* error;  // nullptr: the order
  };
  // For a guest with an open session, an unknown id gives 404, and an order of another table or of
  // no table gives 403. Without such a session or staff credentials the answer is 401, even for an
  // order that exists.
  const Case cases[] = {
      {"staff, an order of a table", their_order, {staff}, 200, nullptr},
      {"staff, a counter order", counter_order, {staff}, 200, nullptr},
      {"staff beside a guest token of another table", their_order, {staff, {"x-guest-token", "mine"}}, 200, nullptr},
      {"a guest, another table's order",
       their_order,
       {{"x-guest-token", "mine"}},
       403,
       "action non autorisee pour ce role"},
      {"a guest, a counter order",
       counter_order,
       {{"x-guest-token", "mine"}},
       403,
       "action non autorisee pour ce role"},
      {"a guest, an unknown order", "inconnue", {{"x-guest-token", "mine"}}, 404, "commande introuvable"},
      {"a closed session", my_order, {{"x-guest-token", "closed"}}, 401, "non autorise"},
      {"an unknown token", my_order, {{"x-guest-token", "other"}}, 401, "non autorise"},
      {"a token beyond ASCII", my_order, {{"x-guest-token", "mine\xc3\xa9"}}, 401, "non autorise"},
      {"no credentials", my_order, {}, 401, "non autorise"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    const auto r = read(c.order, c.headers);
    EXPECT_EQ(r.status, c.status);
    if (c.error) {
      EXPECT_EQ(r.body, json({{"error", c.error}}).dump());
    } else {
      EXPECT_EQ(r.json()["id"], c.order);
    }
  }
}

}  // namespace
}  // namespace zel

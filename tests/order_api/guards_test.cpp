/*
 * Checks who may call the order and takeaway endpoints, and which of body, caller and order is
 * judged first. The fixture's helper places a fresh order, puts its ids into the path and sends
 * the operation with the headers under test, so a cancel or delete in one run cannot disturb the
 * next. Other tests aim at an order id that does not exist: the error that comes back then tells
 * which check ran first.
 */
#include <gtest/gtest.h>

#include "order_api/fixture.hpp"

#include "support/replies.hpp"

namespace zel {
namespace {

using nlohmann::json;

const std::vector<std::string> kRoles = {"admin",   "gerant",   "chef_cuisine", "chef_service",
                                         "serveur", "caissier", "livreur"};
using test::kForbidden;

class OrderGuards : public test::OrderApiTest {
 public:
  // A null body means the operation is sent with no body and no content type, which is how run
  // tells the two kinds apart.
  struct Operation {
    const char* method;
    std::string path;  // after "/api/orders/{id}"; {item} stands for the order's line
    json body;
  };
  // The operation on a new draft order of one line, on the first table or at the counter.
  test::HttpResponse run(const Operation& op, const test::HeaderList& headers, bool counter = false,
                         bool unknown = false) {
    // The order is placed by an admin even when the id will be unknown, because {item} is still
    // filled from a real line; only the order id in the path is then wrong.
    const auto order = place(counter ? std::nullopt : std::optional(t1), json::array({line(plate, 2)}));
    auto path = op.path;
    if (const auto at = path.find("{item}"); at != std::string::npos) {
      // 6 is the length of "{item}", so "/items/{item}" becomes "/items/" followed by the id of
      // the order's single line.
      path.replace(at, 6, order["items"][0]["id"].get<std::string>());
    }
    const auto id = unknown ? std::string("nowhere") : order["id"].get<std::string>();
    return client.request(op.method, "/api/orders/" + id + path, op.body.is_null() ? "" : op.body.dump(),
                          op.body.is_null() ? headers : with_json(headers));
  }
  // Takes the list by value, so the shared guest and role headers don't collect a content type
  // from each run.
  static test::HeaderList with_json(test::HeaderList headers) {
    headers.emplace_back("content-type", "application/json");
    return headers;
  }

  std::string plate = dish(1000);
  test::HeaderList mine = guest_at(t1);
  test::HeaderList theirs = guest_at(t2);
};

// The bodies need only be readable, not succeed: "x" is no dish, and the test using this list
// checks just that the answer is no refusal of the caller and no missing order.
const std::vector<OrderGuards::Operation> kOpenToGuests = {
    {"GET", "", nullptr},
    {"GET", "/payments", nullptr},
    {"POST", "/send", nullptr},
    {"POST", "/request-bill", nullptr},
    {"PATCH", "", json{{"notes_client", "sans sel"}}},
    {"POST", "/cancel", json{{"reason", "erreur"}}},
    {"POST", "/items", json{{"menu_item_id", "x"}, {"quantity", 1}}},
    {"PATCH", "/items/{item}", json{{"quantity", 1}}},
    {"DELETE", "/items/{item}", nullptr},
};

// Staff are checked by what the answer is not, since a valid caller may still get a business error
// such as an unknown dish. Guests of another table, and a guest asking for a counter order, must
// get the exact refusal text.
TEST_F(OrderGuards, StaffReachEveryOrderAndGuestsOnlyTheirTables) {
  for (const auto& op : kOpenToGuests) {
    SCOPED_TRACE(std::string(op.method) + " " + op.path);
    for (const auto& role : kRoles) {
      SCOPED_TRACE(role);
      const auto r = run(op, as(role));
      EXPECT_NE(r.status, 401u);
      EXPECT_NE(r.status, 403u);
      EXPECT_NE(r.status, 404u) << r.body;
      EXPECT_NE(run(op, as(role), true).status, 403u);
    }
    const auto own = run(op, mine);
    EXPECT_NE(own.status, 403u) << own.body;
    EXPECT_NE(own.status, 404u) << own.body;
    EXPECT_EQ(run(op, theirs).body, kForbidden);
    EXPECT_EQ(run(op, mine, true).body, kForbidden);
    // The order is read before the caller is judged.
    const auto unknown = run(op, theirs, false, true);
    EXPECT_EQ(unknown.status, 404u);
    EXPECT_EQ(unknown.body, R"({"error":"commande introuvable"})");
    EXPECT_EQ(run(op, {}).status, 401u);
    // No session inserted here carries this token, so it counts as no caller at all rather than as
    // a guest without rights.
    EXPECT_EQ(run(op, {{"x-guest-token", "closed"}}).body, R"({"error":"non autorise"})");
  }
}

// Unlike the operations open to guests, a guest is refused here even for an order that does not
// exist, so the role is judged before the lookup. The 404 for livreur shows that staff pass that
// check.
TEST_F(OrderGuards, ServingIsForStaffAndAGuestIsRefusedFirst) {
  const auto ready = place(t1, json::array({line(plate, 1)}))["id"].get<std::string>();
  // Written straight to the database, so the test need not take the order through the kitchen
  // first.
  set_status(ready, "ready");
  EXPECT_EQ(post("/api/orders/" + ready + "/serve", mine).body, kForbidden);
  EXPECT_EQ(post("/api/orders/nowhere/serve", mine).body, kForbidden);
  EXPECT_EQ(post("/api/orders/nowhere/serve", as("livreur")).status, 404u);
  EXPECT_EQ(order_column(ready, "status"), "ready");
  EXPECT_EQ(post("/api/orders/" + ready + "/serve", as("chef_cuisine")).status, 200u);
}

// No order is ever changed here: with an unknown id, 404 means the role was let through and 403
// that it was stopped before the lookup. A guest token gets the text for callers who are not
// signed in, not the one for a forbidden role.
TEST_F(OrderGuards, FloorManagersAloneMoveMergeAndSplit) {
  const std::vector<std::pair<std::string, json>> operations = {
      {"/transfer-table", {{"table_id", t2.id}}},
      {"/merge", {{"source_order_id", "other"}}},
      {"/split", {{"item_ids", {"x"}}}},
  };
  for (const auto& [path, body] : operations) {
    SCOPED_TRACE(path);
    for (const auto& role : kRoles) {
      SCOPED_TRACE(role);
      const bool allowed = role == "admin" || role == "gerant" || role == "chef_service";
      const auto r = call("POST", "/api/orders/nowhere" + path, body, as(role));
      EXPECT_EQ(r.status, allowed ? 404u : 403u) << r.body;
    }
    EXPECT_EQ(call("POST", "/api/orders/nowhere" + path, body, mine).body, R"({"error":"non autorise"})");
    EXPECT_EQ(call("POST", "/api/orders/nowhere" + path, body, {}).status, 401u);
  }
}

TEST_F(OrderGuards, ListsAndTakeawayAreForStaffOnly) {
  for (const std::string target : {"/api/orders", "/api/orders/counter", "/api/takeaway/orders"}) {
    SCOPED_TRACE(target);
    for (const auto& role : kRoles) EXPECT_EQ(client.get(target, as(role)).status, 200u) << role;
    const auto guest = client.get(target, mine);
    EXPECT_EQ(guest.status, 401u);
    EXPECT_EQ(guest.body, R"({"error":"non autorise"})");
  }
  for (const auto& [method, target, body] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"POST", "/api/takeaway/orders", "{}"},
           {"PATCH", "/api/takeaway/orders/x", "{}"},
           {"POST", "/api/takeaway/orders/x/mark-picked-up", ""}}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(client.send_json(method, target, body, mine).status, 401u);
  }
}

// The calls carry no credentials and name an unknown order, so a 422 proves that the body is
// parsed before both the 401 and the 404 could arise.
TEST_F(OrderGuards, BodiesAreReadBeforeTheCaller) {
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    std::string detail;
  };
  // A body may also be an array giving the fields by position, hence the length errors: ["m"] has
  // 1 element where 4 are expected. A quantity of 1.0 is refused as floating point although its
  // value is whole.
  const std::vector<Case> cases = {
      {"POST", "/items", "{}", "missing field `menu_item_id`"},
      {"POST", "/items", R"(["m"])", "invalid length 1, expected struct AddOrderItemDto with 4 elements"},
      {"POST", "/items", R"({"menu_item_id":"m","quantity":1.0})", "quantity: invalid type: floating point"},
      {"PATCH", "/items/x", "{}", "missing field `quantity`"},
      {"PATCH", "/items/x", "[]", "invalid length 0, expected struct UpdateItemDto with 1 element"},
      {"POST", "/transfer-table", "{}", "missing field `table_id`"},
      {"POST", "/merge", R"({"source_order_id":null})", "source_order_id: invalid type: null"},
      {"POST", "/split", "{}", "missing field `item_ids`"},
      {"POST", "/split", R"({"item_ids":["a",7]})", "item_ids[1]: invalid type: integer `7`, expected a string"},
      {"PATCH", "", "[null]", "invalid length 1, expected struct UpdateOrderDto with 2 elements"},
      {"POST", "/cancel", "{}", "missing field `reason`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    const auto r = client.send_json(c.method, "/api/orders/nowhere" + c.path, c.body, {});
    EXPECT_EQ(r.status, 422u);
    EXPECT_NE(r.body.find(c.detail), std::string::npos) << r.body;
  }
  const auto order = place(t1, json::array({line(plate, 1)}));
  const auto path = "/api/orders/" + order["id"].get<std::string>();
  // The positional form is accepted when its length fits: two nulls for the two fields of an
  // update, one string for the reason of a cancel. The cancel comes last because it ends the
  // order.
  EXPECT_EQ(client.send_json("PATCH", path, std::string("[null,null]"), as("admin")).status, 200u);
  EXPECT_EQ(client.send_json("POST", path + "/cancel", std::string(R"(["erreur"])"), as("admin")).json()["status"],
            "cancelled");
}

}  // namespace
}  // namespace zel

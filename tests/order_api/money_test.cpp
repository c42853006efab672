/*
 * Tests what may change an order's amounts and what must stay with it: exact sums, option prices,
 * discounts, payments, portions given back and order numbers. Most steps go through the API as an
 * admin, so that rights stand in the way just where a test picks another caller. States that
 * requests would not easily produce, such as payments, permission overrides, old rows or a broken
 * counter, are written straight to the database before the request under test.
 */
#include <gtest/gtest.h>

#include "order_api/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class OrderMoney : public test::OrderApiTest {
 public:
  test::HttpResponse add(const std::string& order_id, const json& body, const test::HeaderList& headers) {
    return call("POST", "/api/orders/" + order_id + "/items", body, headers);
  }
  test::HttpResponse remove(const std::string& order_id, const std::string& line_id) {
    return client.request("DELETE", "/api/orders/" + order_id + "/items/" + line_id, "", as("admin"));
  }
  test::HttpResponse cancel(const std::string& order_id) {
    return call("POST", "/api/orders/" + order_id + "/cancel", {{"reason", "erreur"}}, as("admin"));
  }
  // Writes just the payment row. The order's status does not follow, so a test that needs a paid
  // order sets it separately.
  void pay(const std::string& order_id, double amount, const std::string& status) {
    test::run_sql(
        state(),
        "INSERT INTO payments (id, order_id, method, amount, status, created_at) VALUES (?, ?, 'especes', ?, ?, 'x')",
        new_id(), order_id, amount, status);
  }
  // A staff session whose "orders.discount" is overridden.
  test::HeaderList with_discount(const std::string& role, bool allowed) {
    const auto user = test::add_staff(state(), {.name = "remise " + role, .role = role});
    // The override is stored before the token is made, and it may grant or deny; a test below
    // shows that a denial does not take away what the role itself holds.
    test::run_sql(
        state(),
        "INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES (?, ?, 'orders.discount', ?)",
        new_id(), user, allowed);
    return test::bearer(test::token_for(state(), user));
  }

  std::string plate = dish(2000);
};

// Amounts are never rounded: the subtotal is the sum of the lines, not of the changes made to it.
TEST_F(OrderMoney, TheSubtotalIsTheSumOfTheStoredLinesAfterEveryChange) {
  // Ten plain double additions of 0.1 end at 0.9999999999999999, so the exact 1.0 expected below
  // fails if each change is simply added to the previous amount.
  const auto tenth = dish(0.1);
  const auto order = place(t1, json::array({line(tenth, 1)}));
  const std::string id = order["id"];
  json reply;
  for (int i = 0; i < 9; ++i) reply = add(id, line(tenth, 1), as("admin")).json();
  EXPECT_EQ(reply["subtotal"], 1.0);
  EXPECT_EQ(reply["total"], 1.0);

  // The ten small lines take indexes 0 to 9, so index 10 is the line of 5.
  const auto five = add(id, line(dish(5), 1), as("admin")).json()["items"][10]["id"].get<std::string>();
  // Two portions of 5 plus the ten small lines give 11.
  const auto raised = call("PATCH", "/api/orders/" + id + "/items/" + five, {{"quantity", 2}}, as("admin"));
  EXPECT_EQ(raised.json()["subtotal"], 11.0);
  // The split answers with the new order, which holds the moved line and its 10; the first order
  // keeps 1.
  const auto split = call("POST", "/api/orders/" + id + "/split", {{"item_ids", {five}}}, as("admin"));
  ASSERT_EQ(split.status, 200u) << split.body;
  EXPECT_EQ(split.json()["subtotal"], 10.0);
  EXPECT_EQ(std::stod(order_column(id, "subtotal")), 1.0);

  json last;
  // The ids come from the last reply of the loop above, taken before the line of 5 existed, so
  // these are exactly the ten lines left after the split.
  for (std::size_t i = 0; i < 10; ++i) last = remove(id, reply["items"][i]["id"]).json();
  EXPECT_EQ(last["items"], json::array());
  EXPECT_EQ(last["subtotal"], 0.0);
  EXPECT_EQ(last["total"], 0.0);
}

// A staff line's option takes the menu's price; only the discount right lowers a price by hand.
TEST_F(OrderMoney, StaffOptionsArePricedByTheMenuAndADiscountNeedsTheRight) {
  // Two options share the name Fromage, so the test can tell which one is used: 500 with the lower
  // sort_order, not 900.
  test::run_sql(state(),
                "INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta, sort_order) "
                "VALUES ('f1', ?, 'Fromage', 'supplement', 500, 0), "
                "('f2', ?, 'Fromage', 'supplement', 900, 1), "
                "('s', ?, 'Sans sauce', 'sans_ingredient', -100, 2)",
                plate, plate, plate);
  const auto allowed = with_discount("serveur", true);
  const auto denied = with_discount("gerant", false);
  struct Case {
    const char* name;
    test::HeaderList caller;
    json option;
    unsigned status;
    double stored_delta;
  };
  // A name on the menu takes the menu's delta, whatever was sent, so -2900 is no discount there. A
  // name the dish lacks keeps the delta sent: a surcharge of 300 passes for a serveur, but a delta
  // below zero needs the right, even at -1. The stored_delta of a refused case is not used.
  const std::vector<Case> cases = {
      {"the menu's delta, first by position", as("serveur"), {{"name", "Fromage"}, {"price_delta", 0}}, 200, 500},
      {"the menu's delta over a lower one", as("serveur"), {{"name", "Fromage"}, {"price_delta", -2900}}, 200, 500},
      {"a negative menu delta", as("serveur"), {{"name", "Sans sauce"}, {"price_delta", 0}}, 200, -100},
      {"an option the dish lacks", as("serveur"), {{"name", "Extra"}, {"price_delta", 300}}, 200, 300},
      {"a discount without the right", as("serveur"), {{"name", "Remise"}, {"price_delta", -1900}}, 403, 0},
      {"a discount of a cashier", as("caissier"), {{"name", "Remise"}, {"price_delta", -1}}, 403, 0},
      {"a discount of a gerant", as("gerant"), {{"name", "Remise"}, {"price_delta", -1900}}, 200, -1900},
      {"the gerant's role holds it", denied, {{"name", "Remise"}, {"price_delta", -1900}}, 200, -1900},
      {"a granted right", allowed, {{"name", "Remise"}, {"price_delta", -1900}}, 200, -1900},
  };
  // One order serves all the cases and grows with each accepted one, hence the look at the last
  // line and the counts taken anew in each pass.
  const std::string id = place(t1, json::array({line(plate, 1)}))["id"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = line(plate, 1, json::array({c.option}));
    const auto orders_before = count("orders");
    const auto lines_before = count("order_items");
    // The same line goes once into a new order and once into an existing one, since both ways must
    // apply the same price rules.
    const auto created = call("POST", "/api/orders", {{"source", "serveur"}, {"items", {body}}}, c.caller);
    const auto added = add(id, body, c.caller);
    for (const auto& r : {created, added}) {
      ASSERT_EQ(r.status, c.status) << r.body;
      if (c.status != 200) continue;
      // options_json is a string holding JSON inside the JSON reply, so it is parsed a second
      // time.
      const auto stored = json::parse(r.json()["items"].back()["options_json"].get<std::string>());
      EXPECT_EQ(stored[0]["price_delta"], c.stored_delta);
      EXPECT_EQ(r.json()["items"].back()["price_snapshot"], 2000.0);
    }
    if (c.status != 200) {
      // A refused option leaves neither an order nor a line, even though creating the order was
      // part of the request.
      EXPECT_EQ(count("orders"), orders_before);
      EXPECT_EQ(count("order_items"), lines_before);
    }
  }
}

// What was paid stays with the order it was paid for.
TEST_F(OrderMoney, AnOrderWithAValidPaymentIsNeitherSplitNorCancelled) {
  const auto order = place(t1, json::array({line(plate, 1), line(plate, 1)}));
  const std::string id = order["id"];
  set_status(id, "served");
  // Half the price of one plate is enough: a part payment blocks the split and the cancellation
  // just as a full one would.
  pay(id, 1000, "valide");
  const auto split =
      call("POST", "/api/orders/" + id + "/split", {{"item_ids", {order["items"][0]["id"]}}}, as("admin"));
  EXPECT_EQ(split.status, 400u);
  EXPECT_EQ(split.json()["error"], "impossible de separer une commande qui a deja des paiements");
  const auto cancelled = cancel(id);
  EXPECT_EQ(cancelled.status, 400u);
  EXPECT_EQ(cancelled.json()["error"], "annulez d'abord les paiements de cette commande");
  EXPECT_EQ(order_column(id, "status"), "served");
  EXPECT_EQ(count("orders"), 1);
  // The refused cancellation left no entry in the history either.
  EXPECT_EQ(count("order_status_history"), 0);

  const std::string paid = place(t2, json::array({line(plate, 1)}))["id"];
  set_status(paid, "paid");
  pay(paid, 2000, "valide");
  // This order also has a valid payment, but the reply names the transition, so the status is
  // checked before the payments.
  EXPECT_EQ(cancel(paid).json()["error"], "transition invalide: paid -> cancelled");

  // Nothing but the payment's status changes here, and both requests then succeed on the still
  // served order, so the valid payment alone had blocked them.
  test::run_sql(state(), "UPDATE payments SET status = 'annule' WHERE order_id = ?", id);
  EXPECT_EQ(call("POST", "/api/orders/" + id + "/split", {{"item_ids", {order["items"][0]["id"]}}}, as("admin")).status,
            200u);
  EXPECT_EQ(cancel(id).status, 200u);
}

// A line gives back what it took from a dish, whatever the dish counts now.
TEST_F(OrderMoney, ALineGivesBackOnlyThePortionsItTook) {
  const auto item = [](const json& order, std::size_t i) { return order["items"][i]["id"].get<std::string>(); };
  const auto portions = [&](const std::string& dish_id) { return dish_column(dish_id, "quantity_available"); };

  // Counted only after the order took it: nothing comes back, neither lowered nor removed.
  const auto later = dish(1000);
  auto order = place(t1, json::array({line(later, 3), line(later, 2)}));
  std::string id = order["id"];
  // The dish had no count when 3 and 2 portions were ordered, so those lines took none of the 5
  // set here.
  test::run_sql(state(), "UPDATE menu_items SET quantity_available = 5 WHERE id = ?", later);
  call("PATCH", "/api/orders/" + id + "/items/" + item(order, 0), {{"quantity", 1}}, as("admin"));
  remove(id, item(order, 1));
  EXPECT_EQ(portions(later), "5");
  // A raise takes from the dish as it counts now, and that much comes back.
  call("PATCH", "/api/orders/" + id + "/items/" + item(order, 0), {{"quantity", 4}}, as("admin"));
  // Raising 1 to 4 takes 3 of the 5. The removal returns those 3 and not the line's 4, so the
  // count ends at 5 and not at 6.
  EXPECT_EQ(portions(later), "2");
  remove(id, item(order, 0));
  EXPECT_EQ(portions(later), "5");

  // The last portions taken then removed: the dish is on sale again.
  const auto last = dish(1000, 2);
  // Both portions go, which marks the dish sold out; the removal undoes both the count and the
  // status.
  order = place(t1, json::array({line(last, 2)}));
  EXPECT_EQ(dish_column(last, "status"), "en_rupture");
  remove(order["id"], item(order, 0));
  EXPECT_EQ(portions(last), "2");
  EXPECT_EQ(dish_column(last, "status"), "disponible");

  // A lowering gives back the portions it lowers, and sets the dish on sale again.
  order = place(t1, json::array({line(last, 2)}));
  call("PATCH", "/api/orders/" + order["id"].get<std::string>() + "/items/" + item(order, 0), {{"quantity", 1}},
       as("admin"));
  EXPECT_EQ(portions(last), "1");
  EXPECT_EQ(dish_column(last, "status"), "disponible");

  // Older rows without the count read as their quantity; none goes past the most a dish holds.
  const auto counted = dish(1000, 10);
  order = place(t2, json::array({line(counted, 4), line(counted, 3)}));
  id = order["id"];
  // The order left 3 of the 10. With the taken count missing, the quantities 4 and 3 are given
  // back instead, and 3 + 7 makes 10 again.
  test::run_sql(state(), "UPDATE order_items SET portions_taken = NULL WHERE order_id = ?", id);
  EXPECT_EQ(cancel(id).status, 200u);
  EXPECT_EQ(portions(counted), "10");
  order = place(t2, json::array({line(counted, 5)}));
  // Giving back 5 would make 1000003, so the count stops at 1000000.
  test::run_sql(state(), "UPDATE menu_items SET quantity_available = 999998 WHERE id = ?", counted);
  EXPECT_EQ(cancel(order["id"]).status, 200u);
  EXPECT_EQ(portions(counted), "1000000");
}

// A counter that cannot be followed gives way to the numbers already stored.
TEST_F(OrderMoney, TheOrderNumberFollowsAFreeCounterElseTheHighestStoredNumber) {
  struct Case {
    std::optional<std::string> counter;
    std::vector<std::string> stored;
    std::string number;
  };
  // A usable counter of 4 gives 5 even when 9 is stored, as long as 5 is free; if 5 is taken, the
  // highest stored number plus one is used. A counter that is missing, no number, negative or
  // already at the largest 64-bit value gives way in the same manner. Stored numbers count only as
  // CMD- followed by digits alone, so CMD-0000100 reads as 100 and CMD-99x is passed over. Six
  // digits are the least width, not the most.
  const std::vector<Case> cases = {
      {std::nullopt, {}, "CMD-000001"},
      {std::nullopt, {"CMD-000041", "CMD-000007"}, "CMD-000042"},
      {"abc", {}, "CMD-000001"},
      {"abc", {"CMD-000012", "CMD-000007"}, "CMD-000013"},
      {"-5", {"CMD-000003"}, "CMD-000004"},
      {"9223372036854775807", {"CMD-000003"}, "CMD-000004"},
      {"+99", {}, "CMD-000100"},
      {"+99", {"CMD-000005"}, "CMD-000100"},
      {"4", {"CMD-000009"}, "CMD-000005"},
      {"4", {"CMD-000005", "CMD-000002"}, "CMD-000006"},
      {"abc", {"CMD-0000100", "CMD-99x", "X-500", "CMD-"}, "CMD-000101"},
      {"abc", {"CMD-1234567"}, "CMD-1234568"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter.value_or("(no row)") + " over " + std::to_string(c.stored.size()) + " orders");
    // Each pass must start without orders and without a counter, since the number depends on both.
    test::run_sql(state(),
                  "DELETE FROM order_items; DELETE FROM orders; DELETE FROM app_settings WHERE key = "
                  "'order_seq'");
    if (c.counter) {
      test::run_sql(state(), "INSERT INTO app_settings (key, value, updated_at) VALUES ('order_seq', ?, 'x')",
                    *c.counter);
    }
    for (const auto& number : c.stored) {
      test::run_sql(
          state(),
          "INSERT INTO orders (id, order_number, source, created_at, updated_at) VALUES (?, ?, 'serveur', 'x', 'x')",
          new_id(), number);
    }
    const auto r = call("POST", "/api/orders", {{"source", "serveur"}, {"items", {line(plate, 1)}}}, as("admin"));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()["order_number"], c.number);
    // Cutting off CMD- and parsing drops the leading zeros, so CMD-000042 becomes 42. The counter
    // is left at the number just given, even where it was missing or unreadable before.
    EXPECT_EQ(sql_text("SELECT value FROM app_settings WHERE key = 'order_seq'"),
              std::to_string(std::stoll(c.number.substr(4))));
  }
}

}  // namespace
}  // namespace zel

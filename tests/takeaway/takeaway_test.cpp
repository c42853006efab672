/*
 * Exercises the takeaway routes over HTTP and compares the reply with what it left behind: the
 * order, its takeaway_orders row, the activity log, the status history and the announced events.
 * Reading the events also empties their queue, so tests drain it before the step they want to
 * observe. Most tests start from the same basket, and move orders to a given status directly
 * rather than through the routes.
 */
#include <gtest/gtest.h>

#include "order_api/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class TakeawayOrders : public test::OrderApiTest {
 public:
  // Returns the raw reply, whatever its status, and leaves the events queued; meant for tests of
  // the creation itself.
  test::HttpResponse create(const std::string& body, const test::HeaderList& headers) {
    return client.send_json("POST", "/api/takeaway/orders", body, headers);
  }
  // For tests where the order is only a starting point: it expects success and discards the
  // creation's events, so that a later events.take() shows only what came after.
  json created(const json& body) {
    const auto r = create(body.dump(), as("caissier"));
    EXPECT_EQ(r.status, 200u) << r.body;
    events.take();
    return r.json();
  }
  test::HttpResponse update(const std::string& id, const std::string& body) {
    return client.send_json("PATCH", "/api/takeaway/orders/" + id, body, as("livreur"));
  }
  // The customer fields as one text. An absent value reads NULL while an empty one leaves nothing
  // between the bars, so "Rabe||13:00" has an empty phone and "Rabe|NULL|13:00" none.
  std::string row(const std::string& order_id) {
    return sql_text(
        "SELECT COALESCE(customer_name, 'NULL') || '|' || COALESCE(customer_phone, "
        "'NULL') || '|' || COALESCE(pickup_time, 'NULL') FROM takeaway_orders WHERE "
        "order_id = ?",
        order_id);
  }
  test::HttpResponse pick_up(const std::string& id) {
    return post("/api/takeaway/orders/" + id + "/mark-picked-up", as("caissier"));
  }

  // Declared before `items`, whose initialiser uses it: members are initialised in declaration
  // order.
  std::string plate = dish(3500);
  json items = json::array({line(plate, 2)});
};

TEST_F(TakeawayOrders, ACreationStoresTheOrderAndItsCustomerTogether) {
  const auto r =
      create(json{{"customer_name", "Rabe"}, {"pickup_time", "12:30"}, {"items", items}}.dump(), as("livreur"));
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto order = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(order.size(), 21u);
  EXPECT_EQ(order["order_type"], "takeaway");
  EXPECT_EQ(order["source"], "caisse");
  EXPECT_EQ(order["table_id"], nullptr);
  EXPECT_EQ(order["status"], "draft");
  EXPECT_EQ(order["order_channel"], "sur_place");
  EXPECT_EQ(order["server_id"], user_of("livreur"));
  // Two plates at 3500 each.
  EXPECT_EQ(order["total"], 7000.0);
  EXPECT_EQ(row(order["id"]), "Rabe|NULL|12:30");
  EXPECT_EQ(sql_text("SELECT detail || ' ' || module FROM activity_log WHERE action = "
                     "'takeaway.created'"),
            "Rabe takeaway");
  // The general order event comes first, then the takeaway one, which carries only the order's id.
  const auto announced = events.take();
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[0]["event"], "order.created");
  EXPECT_EQ(announced[1],
            (json{{"event", "takeaway.order.created"}, {"table_id", nullptr}, {"data", {{"order_id", order["id"]}}}}));
}

TEST_F(TakeawayOrders, TheBodyTakesItsDefaults) {
  // An array gives the fields by position: name, phone, pickup time, items. Those after the end of
  // the array take their defaults, just as keys left out of an object do.
  const auto order = created(json::array({nullptr, "034", nullptr, items}));
  EXPECT_EQ(order["order_channel"], "sur_place");
  EXPECT_EQ(order["notes_client"], nullptr);
  EXPECT_EQ(row(order["id"]), "NULL|034|NULL");
  // The activity's detail is the customer's name, so without a name it is NULL.
  EXPECT_EQ(sql_text("SELECT COALESCE(detail, 'NULL') FROM activity_log WHERE action = "
                     "'takeaway.created'"),
            "NULL");
  EXPECT_EQ(created({{"items", items}, {"order_channel", "telephone"}, {"notes_client", "vite"}})["order_channel"],
            "telephone");
}

TEST_F(TakeawayOrders, ARefusedCreationLeavesNothing) {
  struct Case {
    std::string body;
    unsigned status;
    std::string detail;
  };
  // The refusals come from three places: the order rules answer 400, the database's CHECK on the
  // channel 500, and the reading of the body 422. Leaving out `items` differs from giving null:
  // the first is read as an order without articles, the second is refused as a wrong type.
  const std::vector<Case> cases = {
      {"{}", 400, "une commande doit avoir une table ou au moins un article"},
      {json{{"items", json::array({line("nowhere", 1)})}}.dump(), 400, "plat introuvable: nowhere"},
      {json{{"items", items}, {"order_channel", "sms"}}.dump(), 500, "CHECK constraint failed"},
      {R"({"items":null})", 422, "items: invalid type: null"},
      {R"({"order_channel":null})", 422, "order_channel: invalid type: null"},
      {R"({"customer_name":"a","customer_name":"b"})", 422, "duplicate field `customer_name`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = create(c.body, as("serveur"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.detail), std::string::npos) << r.body;
  }
  // The row is written in the order's own transaction: when it cannot be, there is no order.
  test::run_sql(state(),
                "CREATE TRIGGER refuse BEFORE INSERT ON takeaway_orders BEGIN SELECT RAISE(ABORT, 'non'); "
                "END");
  EXPECT_EQ(create(json{{"items", items}}.dump(), as("serveur")).status, 500u);
  // The counts cover all seven refused creations, the six cases above and the one stopped by the
  // trigger, so a row left by any of them would show here.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM orders"), 0);
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM activity_log"), 0);
  EXPECT_EQ(dish_column(plate, "quantity_available"), "NULL");
  EXPECT_TRUE(events.take().empty());
}

// A retried submission answers the first order and adds no row, activity or event.
TEST_F(TakeawayOrders, AReplayedKeyAnswersTheStoredOrder) {
  // Sent through create rather than created, which would drain the events that this test compares.
  const json body = {{"customer_name", "Awa"}, {"items", items}, {"idempotency_key", "k-1"}};
  const auto first = create(body.dump(), as("caissier"));
  ASSERT_EQ(first.status, 200u) << first.body;
  // Taking the names also empties the queue, so the emptiness checked after the second request
  // concerns the replay alone.
  EXPECT_EQ(events.take_names(), (std::vector<std::string>{"order.created", "takeaway.order.created"}));
  const auto again = create(body.dump(), as("caissier"));
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_EQ(again.json(), first.json());
  EXPECT_TRUE(events.take().empty());
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM orders"), 1);
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM takeaway_orders"), 1);
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM activity_log WHERE action = 'takeaway.created'"), 1);
  // The same customer and items under another key make a new order: the key decides, not the
  // content.
  const json other = {{"customer_name", "Awa"}, {"items", items}, {"idempotency_key", "k-2"}};
  EXPECT_NE(create(other.dump(), as("caissier")).json()["id"], first.json()["id"]);
}

TEST_F(TakeawayOrders, AnEditChangesOnlyTheFieldsGiven) {
  const auto order = created({{"customer_name", "Rabe"}, {"customer_phone", "034"}, {"items", items}});
  const std::string id = order["id"];
  struct Case {
    std::string body;
    unsigned status;
    std::string row;
  };
  // The cases run in turn on one order, so each expected row builds on the one before. An empty
  // string is stored, whereas null leaves the field alone: the phone emptied by the second case is
  // still empty after the third sends null. An array must give all three fields; with two it is
  // refused and the row stays as it was.
  const std::vector<Case> cases = {
      {"{}", 200, "Rabe|034|NULL"},
      {R"({"customer_phone":""})", 200, "Rabe||NULL"},
      {R"({"customer_phone":null,"pickup_time":"13:00"})", 200, "Rabe||13:00"},
      {R"(["Koto",null,null])", 200, "Koto||13:00"},
      {R"([null,null])", 422, "Koto||13:00"},
      {R"({"customer_name":5})", 422, "Koto||13:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = update(id, c.body);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(r.body, R"({"ok":true})");
    }
    EXPECT_EQ(row(id), c.row);
  }
  // An unknown id gets the same answer as a successful edit.
  EXPECT_EQ(update("nowhere", R"({"customer_name":"x"})").body, R"({"ok":true})");
  EXPECT_EQ(order_column(id, "updated_at"), order["updated_at"]);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(TakeawayOrders, TheBoardListsTakeawaysInProgressOldestFirst) {
  EXPECT_EQ(client.get("/api/takeaway/orders", as("chef_cuisine")).body, "[]");
  const auto first = created({{"customer_name", "Rabe"}, {"items", items}});
  // Each step of the clock gives the next order a later created_at, which makes the oldest-first
  // order certain.
  clock->advance(std::chrono::minutes(1));
  const auto second = created({{"items", items}});
  clock->advance(std::chrono::minutes(1));
  const auto paid = created({{"items", items}});
  set_status(paid["id"], "paid");
  const auto cancelled = created({{"items", items}});
  set_status(cancelled["id"], "cancelled");
  set_status(second["id"], "bill_requested");
  // Being listed takes both a takeaway order and its takeaway_orders row. Here a dine-in order is
  // given such a row, and below a takeaway order loses its own; neither may appear.
  const auto dine_in = place(t1, items);
  test::run_sql(state(), "INSERT INTO takeaway_orders (id, order_id, created_at) VALUES ('x', ?, 'x')",
                dine_in["id"].get<std::string>());
  const auto rowless = created({{"items", items}});
  test::run_sql(state(), "DELETE FROM takeaway_orders WHERE order_id = ?", rowless["id"].get<std::string>());

  const auto r = client.get("/api/takeaway/orders", as("livreur"));
  ASSERT_EQ(r.status, 200u);
  // Every key in field order, the absent ones null.
  const auto entry = [](const json& order, const std::string& status, const std::string& at, const char* name) {
    return R"({"id":")" + order["id"].get<std::string>() + R"(","order_number":")" +
           order["order_number"].get<std::string>() + R"(","status":")" + status +
           R"(","total":7000.0,"extra_minutes":0,"priority":0,"created_at":")" + at + R"(","customer_name":)" + name +
           R"(,"customer_phone":null,"pickup_time":null})";
  };
  EXPECT_EQ(r.body, "[" + entry(first, "draft", "2026-06-15T10:00:00+00:00", R"("Rabe")") + "," +
                        entry(second, "bill_requested", "2026-06-15T10:01:00+00:00", "null") + "]");
}

TEST_F(TakeawayOrders, APickUpServesAndBillsAReadyOrder) {
  const auto order = created({{"items", items}});
  const std::string id = order["id"];
  set_status(id, "ready");
  const auto r = pick_up(id);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["status"], "bill_requested");
  // The comparison with the user's id yields 1 when it matches, so each line reads "from>to 1" if
  // the cashier made that change. One pick-up writes two steps, in insertion order.
  EXPECT_EQ(test::sql_column(state(),
                             "SELECT from_status || '>' || to_status || ' ' || (changed_by_user_id = ?) FROM "
                             "order_status_history ORDER BY rowid",
                             user_of("caissier")),
            (std::vector<std::string>{"ready>served 1", "served>bill_requested 1"}));
  const auto announced = events.take();
  std::vector<std::string> names;
  for (const auto& e : announced) names.push_back(e["event"]);
  EXPECT_EQ(names, (std::vector<std::string>{"order.served", "bill.requested", "payment.required",
                                             "takeaway.order.picked_up"}));
  EXPECT_EQ(announced.back(),
            (json{{"event", "takeaway.order.picked_up"}, {"table_id", nullptr}, {"data", {{"order_id", id}}}}));
}

TEST_F(TakeawayOrders, OnlyAReadyOrderIsPickedUp) {
  for (const std::string status : {"draft", "preparing", "served", "bill_requested", "paid"}) {
    SCOPED_TRACE(status);
    // A new order for each status, so that no case depends on the one before.
    const std::string id = created({{"items", items}})["id"];
    set_status(id, status);
    // The refusal names the order's present status, for example "transition invalide: draft ->
    // served".
    EXPECT_EQ(pick_up(id).body, json({{"error", "transition invalide: " + status + " -> served"}}).dump());
    EXPECT_EQ(order_column(id, "status"), status);
    EXPECT_TRUE(events.take().empty());
  }
  EXPECT_EQ(pick_up("nowhere").status, 404u);
  // The route also accepts a ready dine-in order, and its table then moves to addition_demandee.
  const auto dine_in = place(t1, items);
  set_status(dine_in["id"], "ready");
  EXPECT_EQ(pick_up(dine_in["id"]).json()["status"], "bill_requested");
  EXPECT_EQ(table_status(t1), "addition_demandee");
}

}  // namespace
}  // namespace zel

/*
 * Checks the kitchen's list of orders and the three steps, accept, start and ready, that move an
 * order along. The list is compared with what the engine's own loader and JSON writer give for the
 * same rows, first as parsed values and then byte for byte. The steps are checked through the
 * reply, the status history, the lines, the table and the events. Orders are put straight into a
 * starting status by the fixture, so a step can be tried from a status without walking through the
 * earlier ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kitchen/fixture.hpp"
#include "orders/load.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class KitchenQueue : public KitchenFixture {
 protected:
  // Uses EXPECT because gtest's ASSERT macros return without a value, which a function returning
  // json cannot do; after a failed status the body is still parsed.
  json queue() {
    const auto r = client.get("/api/kitchen/orders", chef);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
  std::vector<std::string> queued_ids() {
    std::vector<std::string> ids;
    for (const auto& o : queue()) ids.push_back(o["id"]);
    return ids;
  }
  // Loads the order through the engine rather than over HTTP, which gives the list tests their
  // reference.
  orders::OrderWithItems stored(const std::string& id) {
    auto connection = server.state().pool->acquire();
    return orders::load_order_with_items(connection.db(), id);
  }
};

TEST_F(KitchenQueue, EmptyWithNothingToPrepare) {
  order("draft");
  order("served");
  const auto r = client.get("/api/kitchen/orders", chef);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "[]");
}

TEST_F(KitchenQueue, ListsTheKitchensOrdersOldestFirstWithTheirLines) {
  struct Case {
    std::string status;
    bool listed;
  };
  // The listed statuses run from sent to ready: an order enters the list once sent and leaves it
  // once served.
  const std::vector<Case> cases = {
      {"draft", false},          {"sent", true},  {"kitchen_accepted", true},
      {"preparing", true},       {"ready", true}, {"served", false},
      {"bill_requested", false}, {"paid", false}, {"cancelled", false},
  };
  // Ids are added as the orders are created, so the list is already oldest first; only the
  // backdated order has to go to the front.
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    const auto o = order(c.status, std::nullopt, {c.status + " 1", c.status + " 2"});
    if (c.listed) expected.push_back(o.order.id);
  }
  const auto takeaway = order("sent", std::nullopt, {"A emporter"});
  sql("UPDATE orders SET order_type = 'takeaway' WHERE id = ?", takeaway.order.id);
  expected.push_back(takeaway.order.id);
  // Created last, but dated before every other: the date decides, not the insertion.
  const auto early = order("preparing", table(), {});
  sql("UPDATE orders SET created_at = '2000-01-01T00:00:00+00:00' WHERE id = ?", early.order.id);
  expected.insert(expected.begin(), early.order.id);

  const auto listed = queue();
  std::vector<std::string> ids;
  for (const auto& o : listed) ids.push_back(o["id"]);
  EXPECT_EQ(ids, expected);
  for (const auto& o : listed) {
    SCOPED_TRACE(o["status"].get<std::string>());
    // Both sides are parsed, so this compares values and not the order of keys; the byte
    // comparison further down covers that.
    EXPECT_EQ(o, json::parse(orders::json_text(stored(o["id"]))));
  }
  // The backdated order was created without lines and must show an empty array. The sent order,
  // first of the listed cases, comes right after it.
  EXPECT_EQ(listed[0]["items"], json::array());
  EXPECT_EQ(listed[1]["items"][0]["name_snapshot"], "sent 1");
  EXPECT_EQ(listed[1]["items"][1]["name_snapshot"], "sent 2");
}

TEST_F(KitchenQueue, LinesOfOneMomentKeepTheirOrderAndLaterLinesComeAfter) {
  const auto o = order("preparing", std::nullopt, {"B", "A", "C"});
  // Only C is moved back, so it comes first. B and A keep the order in which they were given,
  // which a sort by name would reverse.
  sql("UPDATE order_items SET created_at = '2000-01-01T00:00:00+00:00' WHERE id = ?", o.items[2].id);
  std::vector<std::string> names;
  const auto listed = queue();
  for (const auto& line : listed[0]["items"]) names.push_back(line["name_snapshot"]);
  EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));
}

// The reply is written from the rows as they are read: it must be, byte for byte, each order's
// reply form as the engine loads it, for text to escape, nulls and numbers whole or not.
TEST_F(KitchenQueue, EachQueuedOrderIsWrittenAsItsOwnReplyIs) {
  const auto first = order("sent", table(), {"Thieb \"maison\"", "Yassa"});
  const auto second = order("ready", std::nullopt, {"Mafe"});
  const auto third = order("preparing", table("7"), {});
  // After C++ unescaping the note holds a real newline and one backslash, both of which JSON must
  // escape; 1.25 is the number that is not whole.
  sql("UPDATE orders SET notes_kitchen = 'sans piment\n\\vite', discount_total = 1.25, priority = 2 WHERE id = ?",
      first.order.id);
  sql("UPDATE order_items SET options_json = '[{\"n\":1}]', notes = 'bien cuit', quantity = 3 WHERE order_id = ?",
      second.order.id);
  const auto r = client.get("/api/kitchen/orders", chef);
  // The expected text has no spaces or line breaks between orders, so the separators are checked
  // as well.
  EXPECT_EQ(r.body, "[" + orders::json_text(stored(first.order.id)) + "," + orders::json_text(stored(second.order.id)) +
                        "," + orders::json_text(stored(third.order.id)) + "]");
}

class KitchenSteps : public KitchenFixture {};

TEST_F(KitchenSteps, EachStepTakesOneMoveOfTheStatusMachine) {
  struct Case {
    std::string from;
    std::string step;
    unsigned status;
    std::string reply;  // the new status, or the error
    std::vector<std::string> events;
  };
  // Each step has one fixed target, whatever the order's status, and a refusal names both: start
  // on a sent order gives "sent -> preparing". Repeating a step is refused too, since
  // kitchen_accepted to kitchen_accepted is not a move.
  const std::vector<Case> cases = {
      {"sent", "accept", 200, "kitchen_accepted", {"order.accepted", "table.updated"}},
      {"kitchen_accepted", "start", 200, "preparing", {"order.started", "table.updated"}},
      {"preparing", "ready", 200, "ready", {"order.ready", "table.updated"}},
      {"kitchen_accepted", "accept", 400, "transition invalide: kitchen_accepted -> kitchen_accepted", {}},
      {"sent", "start", 400, "transition invalide: sent -> preparing", {}},
      {"kitchen_accepted", "ready", 400, "transition invalide: kitchen_accepted -> ready", {}},
      {"draft", "accept", 400, "transition invalide: draft -> kitchen_accepted", {}},
      {"ready", "ready", 400, "transition invalide: ready -> ready", {}},
      {"cancelled", "start", 400, "transition invalide: cancelled -> preparing", {}},
      {"paid", "ready", 400, "transition invalide: paid -> ready", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " " + c.step);
    const auto tbl = table();
    const auto o = order(c.from, tbl, {"Plat", "Dessert"});
    const auto r = post("/api/kitchen/orders/" + o.order.id + "/" + c.step, chef);
    EXPECT_EQ(r.status, c.status);
    // Read before the branch on the status, so that refused steps are also shown to send nothing.
    const auto names = event_names();
    EXPECT_EQ(names, c.events);
    if (c.status != 200) {
      EXPECT_EQ(r.json(), (json{{"error", c.reply}}));
      EXPECT_EQ(sql_text("SELECT status FROM orders WHERE id = ?", o.order.id), c.from);
      EXPECT_EQ(sql_text("SELECT COUNT(*) FROM order_status_history WHERE order_id = ?", o.order.id), "0");
      continue;
    }
    EXPECT_EQ(r.json()["status"], c.reply);
    EXPECT_EQ(r.json()["items"].size(), 2u);
    // In SQL, joining text with a null gives null, so the reason, null here, is replaced by a dash
    // to keep the rest of the row readable.
    EXPECT_EQ(sql_text("SELECT changed_by_user_id || ' ' || from_status || ' ' || to_status || ' ' || "
                       "COALESCE(reason, '-') FROM order_status_history WHERE order_id = ?",
                       o.order.id),
              chef_id + " " + c.from + " " + c.reply + " -");
    EXPECT_EQ(activity().back(), "order." + c.reply + " orders - " + chef_id);
  }
}

TEST_F(KitchenSteps, TheEventCarriesTheOrderAndItsTable) {
  const auto tbl = table();
  const auto at_table = order("sent", tbl);
  const auto r = post("/api/kitchen/orders/" + at_table.order.id + "/accept", chef);
  const auto sent = take_events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].table_id, tbl);
  EXPECT_EQ(sent[0].data, r.json());
  // The second event carries just the table's id, while the first carries the whole order as
  // replied.
  EXPECT_EQ(sent[1].data, (json{{"table_id", tbl}}));
  EXPECT_EQ(sql_text("SELECT status FROM restaurant_tables WHERE id = ?", tbl), "en_preparation");

  // An order without a table gets the order event alone, as there is no table to update.
  const auto counter = order("preparing");
  post("/api/kitchen/orders/" + counter.order.id + "/ready", chef);
  const auto ready = take_events();
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].event, "order.ready");
  EXPECT_FALSE(ready[0].table_id);
}

TEST_F(KitchenSteps, StartSetsEveryLinePreparingAndReadySetsThemReady) {
  const auto o = order("kitchen_accepted", std::nullopt, {"A", "B"});
  // One line is already ready before the start, which shows that the step overwrites line statuses
  // instead of only moving the lines behind.
  set_line(o.items[0].id, "ready");
  const auto started = post("/api/kitchen/orders/" + o.order.id + "/start", chef).json();
  EXPECT_EQ(started["items"][0]["status"], "preparing");
  EXPECT_EQ(started["items"][1]["status"], "preparing");
  const auto ready = post("/api/kitchen/orders/" + o.order.id + "/ready", chef).json();
  EXPECT_EQ(ready["items"][0]["status"], "ready");
  EXPECT_EQ(ready["items"][1]["status"], "ready");
}

TEST_F(KitchenSteps, AnUnknownOrderIsNotFoundAndAnyBodyIsIgnored) {
  EXPECT_EQ(post("/api/kitchen/orders/nowhere/accept", chef).body, R"({"error":"commande introuvable"})");
  EXPECT_EQ(post("/api/kitchen/orders/nowhere/start", chef).status, 404u);
  const auto o = order("sent");
  // The copy keeps the chef's credentials and adds a content type that is not JSON; the step still
  // succeeds because it does not read the body.
  auto headers = chef;
  headers.emplace_back("content-type", "text/plain");
  EXPECT_EQ(client.request("POST", "/api/kitchen/orders/" + o.order.id + "/accept", "pas du json", headers).status,
            200u);
}

}  // namespace
}  // namespace zel::test

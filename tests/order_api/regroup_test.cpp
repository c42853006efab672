/*
 * Moves orders to other tables, folds one order into another and splits lines off into a new one,
 * through the HTTP routes. The helpers send every such request as the same chef_service, which
 * lets activity() check who was logged. For each operation one test pins the order of the refusals
 * and that they change nothing, and others follow a success through totals, table statuses,
 * history, log and events. Events are drained before a request wherever the setup has left some.
 */
#include <gtest/gtest.h>

#include "order_api/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class OrderRegroup : public test::OrderApiTest {
 public:
  // Returns the whole order, so that tests can compare its number and lines later; id_of picks out
  // the id.
  json order_on(const std::optional<test::TableRef>& table, const json& items) { return place(table, items); }
  std::string id_of(const json& order) { return order["id"]; }
  test::HttpResponse transfer(const std::string& id, const std::string& table_id) {
    return call("POST", "/api/orders/" + id + "/transfer-table", {{"table_id", table_id}}, manager);
  }
  test::HttpResponse merge(const std::string& target, const std::string& source) {
    return call("POST", "/api/orders/" + target + "/merge", {{"source_order_id", source}}, manager);
  }
  test::HttpResponse split(const std::string& id, const json& item_ids) {
    return call("POST", "/api/orders/" + id + "/split", {{"item_ids", item_ids}}, manager);
  }
  // The new line's id.
  std::string add_line(const std::string& order_id, const std::string& dish_id) {
    const auto r = call("POST", "/api/orders/" + order_id + "/items", line(dish_id, 1), manager);
    EXPECT_EQ(r.status, 200u) << r.body;
    // Relies on the reply listing the new line last.
    return r.json()["items"].back()["id"];
  }
  // A bare row is enough: the merge test looks at its existence and status, so the amount need not
  // cover the order.
  void pay(const std::string& order_id, const std::string& status) {
    test::run_sql(
        state(),
        "INSERT INTO payments (id, order_id, method, amount, status, created_at) VALUES (?, ?, 'especes', 1, ?, 'x')",
        new_id(), order_id, status);
  }
  std::string activity(const std::string& action) {
    // In SQLite the comparison gives 1 when the user matches, so an expected text starting with "1
    // " also checks who acted.
    return sql_text("SELECT (user_id = ?) || ' ' || detail FROM activity_log WHERE action = ?", user_of("chef_service"),
                    action);
  }

  std::string plate = dish(1000);
  test::HeaderList manager = as("chef_service");
  test::TableRef t3 = test::add_table(state(), zone, "3");
};

// Each case fails on one check while a later one would also fail, or on the last check, so the
// messages pin the order of the checks.
TEST_F(OrderRegroup, ATransferIsRefusedInItsOrder) {
  // An order without lines still counts as active and blocks its table.
  const auto busy = id_of(order_on(t2, json::array()));
  const auto on_t1 = id_of(order_on(t1, json::array({line(plate, 1)})));
  const auto paid = id_of(order_on(t3, json::array({line(plate, 1)})));
  set_status(paid, "paid");
  struct Case {
    std::string order;
    std::string table;
    unsigned status;
    std::string error;
  };
  // The paid order already sits on t3, yet is reported as closed, so closure is checked before the
  // table. Likewise on_t1 going to t1 gets its own message, although that table has an active
  // order. The last id shares its first 35 characters with t1's, so a prefix match would not pass.
  const std::vector<Case> cases = {
      {"nowhere", t3.id, 404, "commande introuvable"},
      {paid, t3.id, 400, "commande deja cloturee"},
      {on_t1, t1.id, 400, "la commande est deja sur cette table"},
      {on_t1, t2.id, 400, "la table de destination a deja une commande active"},
      {on_t1, "nowhere", 500, ""},
      {on_t1, t1.id.substr(0, 35) + "X", 500, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order + " to " + c.table);
    const auto r = transfer(c.order, c.table);
    EXPECT_EQ(r.status, c.status);
    // An empty error means that the status alone is checked.
    if (!c.error.empty()) {
      EXPECT_EQ(r.json()["error"], c.error);
    }
  }
  // After all the refusals the order, its table, the events and the log must be untouched.
  EXPECT_EQ(order_column(on_t1, "table_id"), t1.id);
  EXPECT_EQ(table_status(t1), "commande_en_cours");
  EXPECT_TRUE(events.take().empty());
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM activity_log WHERE action = 'order.transferred'"), 0);
  // A table whose orders are all closed takes one.
  set_status(busy, "cancelled");
  EXPECT_EQ(transfer(on_t1, t2.id).status, 200u);
}

TEST_F(OrderRegroup, ATransferMovesTheOrderAndFreesAnEmptyTable) {
  // A table that already has an opening time must keep it when the order arrives.
  test::run_sql(state(), "UPDATE restaurant_tables SET opened_at = 'earlier' WHERE id = ?", t2.id);
  const auto order = order_on(t1, json::array({line(plate, 2)}));
  set_status(id_of(order), "ready");
  // Moves the time on, so that updated_at shows the transfer at 10:01 and not the creation at
  // 10:00.
  clock->advance(std::chrono::minutes(1));
  const auto r = transfer(id_of(order), t2.id);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["table_id"], t2.id);
  EXPECT_EQ(r.json()["status"], "ready");
  EXPECT_EQ(r.json()["updated_at"], "2026-06-15T10:01:00+00:00");
  EXPECT_EQ(r.json()["subtotal"], 2000.0);
  // The table left behind becomes free and loses its opening time. COALESCE is needed because
  // joining text with NULL gives NULL.
  EXPECT_EQ(sql_text("SELECT status || ' ' || COALESCE(opened_at, 'NULL') FROM restaurant_tables "
                     "WHERE id = ?",
                     t1.id),
            "libre NULL");
  EXPECT_EQ(sql_text("SELECT status || ' ' || opened_at FROM restaurant_tables WHERE id = ?", t2.id),
            "commande_en_cours earlier");
  const auto announced = events.take();
  ASSERT_EQ(announced.size(), 3u);
  // The order event carries the new table; then the old table and the new one are announced, in
  // that order.
  EXPECT_EQ(announced[0]["event"], "order.updated");
  EXPECT_EQ(announced[0]["table_id"], t2.id);
  EXPECT_EQ(announced[0]["data"], r.json());
  EXPECT_EQ(announced[1], (json{{"event", "table.updated"}, {"table_id", t1.id}, {"data", {{"table_id", t1.id}}}}));
  EXPECT_EQ(announced[2], (json{{"event", "table.updated"}, {"table_id", t2.id}, {"data", {{"table_id", t2.id}}}}));
  EXPECT_EQ(activity("order.transferred"), "1 " + r.json()["order_number"].get<std::string>() + " -> table " + t2.id);
}

// Two orders share t1, so moving one away must leave the table in use.
TEST_F(OrderRegroup, ATableStillEatingIsNotFreedAndACounterOrderFindsATable) {
  const auto staying = id_of(order_on(t1, json::array({line(plate, 1)})));
  const auto leaving = id_of(order_on(t1, json::array({line(plate, 1)})));
  ASSERT_EQ(transfer(leaving, t2.id).status, 200u);
  EXPECT_EQ(table_status(t1), "commande_en_cours");
  EXPECT_EQ(order_column(staying, "table_id"), t1.id);
  events.take();

  const auto counter = order_on(std::nullopt, json::array({line(plate, 1)}));
  const auto r = transfer(id_of(counter), t3.id);
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.json()["order_type"], "dine_in");
  // A counter order leaves no table behind, so there is one table event instead of two.
  EXPECT_EQ(events.take_names(), (std::vector<std::string>{"order.updated", "table.updated"}));
  // This table had no opening time, so it takes the time of the transfer.
  EXPECT_EQ(sql_text("SELECT opened_at FROM restaurant_tables WHERE id = ?", t3.id), "2026-06-15T10:00:00+00:00");
}

// The refusals run in this order: same id, unknown order, closed order, payments on the source.
TEST_F(OrderRegroup, AMergeIsRefusedInItsOrder) {
  const auto target = id_of(order_on(t1, json::array({line(plate, 1)})));
  const auto source = id_of(order_on(t2, json::array({line(plate, 1)})));
  const auto paid = id_of(order_on(t3, json::array({line(plate, 1)})));
  set_status(paid, "paid");
  const auto with_payment = id_of(order_on(std::nullopt, json::array({line(plate, 1)})));
  pay(with_payment, "valide");
  struct Case {
    std::string target;
    std::string source;
    unsigned status;
    std::string error;
  };
  // Two equal unknown ids answer 400, so the comparison comes before any lookup. A paid order
  // paired with an unknown one answers 404 on either side, so both are looked up before closure is
  // judged.
  const std::vector<Case> cases = {
      {"nowhere", "nowhere", 400, "impossible de fusionner une commande avec elle-meme"},
      {"nowhere", paid, 404, "commande introuvable"},
      {paid, "nowhere", 404, "commande introuvable"},
      {paid, source, 400, "une des commandes est deja cloturee"},
      {target, paid, 400, "une des commandes est deja cloturee"},
      {target, with_payment, 400, "impossible de fusionner une commande qui a deja des paiements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto r = merge(c.target, c.source);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.json()["error"], c.error);
  }
  // A merge cancels its source, so no cancelled order means that none went through.
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM orders WHERE status = 'cancelled'"), 0);
  EXPECT_TRUE(events.take().empty());
  // A voided payment keeps nothing on the order.
  test::run_sql(state(), "UPDATE payments SET status = 'annule'");
  EXPECT_EQ(merge(target, with_payment).status, 200u);
}

// The target brings 1000 and later another 1000, the source 2 x 300, so the subtotal is 2600. The
// charge is 10% of that, 260, taken before the discount; the total is 2600 - 100 + 260 = 2760.
TEST_F(OrderRegroup, AMergeFoldsTheSourceIntoTheTarget) {
  test::store_settings(state(), R"({"pos":{"service_charge_percent":10}})");
  const auto target = order_on(t1, json::array({line(plate, 1)}));
  // The clock steps put the three lines at different minutes: target, source, then the late one.
  // The merged order must list them by age, not the source's lines at the end.
  clock->advance(std::chrono::minutes(1));
  const auto starter = dish(300);
  const auto source = order_on(t2, json::array({line(starter, 2)}));
  clock->advance(std::chrono::minutes(1));
  const auto late = add_line(id_of(target), plate);
  // The source's discount must move to the target with its lines.
  test::run_sql(state(), "UPDATE orders SET discount_total = 100 WHERE id = ?", id_of(source));
  // The statuses differ on purpose: the merged order keeps the target's draft.
  set_status(id_of(source), "served");
  events.take();

  const auto r = merge(id_of(target), id_of(source));
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto merged = r.json();
  EXPECT_EQ(merged["subtotal"], 2600.0);
  EXPECT_EQ(merged["discount_total"], 100.0);
  EXPECT_EQ(merged["service_charge"], 260.0);
  EXPECT_EQ(merged["total"], 2760.0);
  EXPECT_EQ(merged["status"], "draft");
  std::vector<std::string> lines;
  for (const auto& item : merged["items"]) lines.push_back(item["id"]);
  EXPECT_EQ(lines, (std::vector<std::string>{target["items"][0]["id"], source["items"][0]["id"], late}));

  const auto reason = "Fusionnee avec " + target["order_number"].get<std::string>();
  // The source stays as a cancelled order whose reason names the target's number, and the history
  // row repeats that reason.
  EXPECT_EQ(order_column(id_of(source), "status || ' ' || cancelled_reason"), "cancelled " + reason);
  EXPECT_EQ(sql_text("SELECT from_status || '>' || to_status || ' ' || reason FROM "
                     "order_status_history WHERE order_id = ?",
                     id_of(source)),
            "served>cancelled " + reason);
  EXPECT_EQ(table_status(t2), "a_nettoyer");
  EXPECT_EQ(table_status(t1), "commande_en_cours");
  EXPECT_EQ(activity("order.merged"),
            "1 " + target["order_number"].get<std::string>() + " <- " + source["order_number"].get<std::string>());
  const auto announced = events.take();
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[0]["event"], "order.updated");
  EXPECT_EQ(announced[0]["data"], merged);
  // The cancellation carries the source's id and its table, not the whole order.
  EXPECT_EQ(announced[1], (json{{"event", "order.cancelled"}, {"table_id", t2.id}, {"data", {{"id", id_of(source)}}}}));
  // The source is closed now: it cannot be counted twice.
  EXPECT_EQ(merge(id_of(target), id_of(source)).json()["error"], "une des commandes est deja cloturee");
}

// The source's table goes to cleaning unless the target sits there too; a source without a table
// leaves none to clean.
TEST_F(OrderRegroup, AMergeCleansOnlyATableTheTargetLeaves) {
  struct Case {
    const char* situation;
    std::optional<test::TableRef> target;
    std::optional<test::TableRef> source;
    std::string t1_status;
  };
  const std::vector<Case> cases = {
      {"same table", t1, t1, "commande_en_cours"},
      {"target at the counter", std::nullopt, t1, "a_nettoyer"},
      {"source at the counter", t1, std::nullopt, "commande_en_cours"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    // Closes the orders of the round before and frees the tables; otherwise the last target would
    // still hold t1 and change the outcome.
    test::run_sql(state(), "UPDATE orders SET status = 'paid'; UPDATE restaurant_tables SET status = 'libre'");
    const auto target = order_on(c.target, json::array({line(plate, 1)}));
    const auto source = order_on(c.source, json::array({line(plate, 1)}));
    ASSERT_EQ(merge(id_of(target), id_of(source)).status, 200u);
    EXPECT_EQ(table_status(t1), c.t1_status);
    const auto announced = events.take();
    ASSERT_EQ(announced.size(), 2u);
    // For a counter source the event's table is JSON null.
    EXPECT_EQ(announced[1]["table_id"], c.source ? json(c.source->id) : json());
  }
}

TEST_F(OrderRegroup, ASplitIsRefusedInItsOrder) {
  const auto order = order_on(t1, json::array({line(plate, 1), line(plate, 2)}));
  const auto other = order_on(t2, json::array({line(plate, 1)}));
  const auto paid = order_on(t3, json::array({line(plate, 1)}));
  set_status(id_of(paid), "paid");
  const auto first = order["items"][0]["id"];
  const auto second = order["items"][1]["id"];
  struct Case {
    std::string order;
    json item_ids;
    unsigned status;
    std::string error;
  };
  // An empty choice is refused before the order is looked up, and a closed order before its lines
  // are. The last case sends three ids for two lines: repeats are counted once, so it still means
  // the whole order.
  const std::vector<Case> cases = {
      {"nowhere", json::array(), 400, "selectionnez au moins un article"},
      {"nowhere", {first}, 404, "commande introuvable"},
      {id_of(paid), {"x"}, 400, "commande deja cloturee"},
      {id_of(order), {first, other["items"][0]["id"]}, 400, "article introuvable dans cette commande"},
      {id_of(order),
       {first, second},
       400,
       "impossible de separer tous les articles : la commande d'origine resterait vide"},
      {id_of(order),
       {second, first, second},
       400,
       "impossible de separer tous les articles : la commande d'origine resterait vide"},
  };
  // The order counter is read before and after, because a refused split must not use up a number.
  const auto counter = sql_text("SELECT value FROM app_settings WHERE key = 'order_seq'");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item_ids.dump());
    const auto r = split(c.order, c.item_ids);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.json()["error"], c.error);
  }
  EXPECT_EQ(sql_text("SELECT value FROM app_settings WHERE key = 'order_seq'"), counter);
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM orders"), 3);
}

TEST_F(OrderRegroup, ASplitMovesTheChosenLinesToANewOrderOfTheSameKind) {
  test::store_settings(state(), R"({"pos":{"service_charge_percent":10}})");
  const auto dear = dish(12);
  // A unit costs 12 + 2 + 0.5 = 14.5, so three make 43.5 and the 10% charge is 4.35. The two
  // plates stay behind with 2000 and a charge of 200.
  const auto order = order_on(
      t1, json::array({line(dear, 3, {{{"name", "a"}, {"price_delta", 2}}, {{"name", "b"}, {"price_delta", 0.5}}}),
                       line(plate, 1), line(plate, 1)}));
  // The new order must start from this status, not from draft.
  set_status(id_of(order), "bill_requested");
  const auto moved = order["items"][0]["id"];
  // The line is named twice and must move once. The reply is the new order, not the one split.
  const auto r = split(id_of(order), {moved, moved});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto created = r.json();
  EXPECT_EQ(created["subtotal"], 43.5);
  EXPECT_EQ(created["service_charge"], 4.35);
  EXPECT_EQ(created["discount_total"], 0.0);
  EXPECT_EQ(created["status"], "bill_requested");
  EXPECT_EQ(created["table_id"], t1.id);
  EXPECT_EQ(created["server_id"], order["server_id"]);
  EXPECT_EQ(created["source"], "serveur");
  ASSERT_EQ(created["items"].size(), 1u);
  EXPECT_EQ(created["items"][0]["id"], moved);
  EXPECT_EQ(order["order_number"], "CMD-000001");
  EXPECT_EQ(created["order_number"], "CMD-000002");
  EXPECT_EQ(order_column(id_of(order), "subtotal || ' ' || service_charge"), "2000.0 200.0");
  EXPECT_EQ(activity("order.split"),
            "1 " + order["order_number"].get<std::string>() + " -> " + created["order_number"].get<std::string>());
  const auto announced = events.take();
  ASSERT_EQ(announced.size(), 2u);
  // The new order is announced first, then the original with its two remaining lines.
  EXPECT_EQ(announced[0]["event"], "order.created");
  EXPECT_EQ(announced[0]["data"], created);
  EXPECT_EQ(announced[1]["event"], "order.updated");
  EXPECT_EQ(announced[1]["table_id"], t1.id);
  EXPECT_EQ(announced[1]["data"]["items"].size(), 2u);
}

// Lines, not amounts, decide: a discount leaves a fair split possible, a service charge no
// way of emptying the order.
TEST_F(OrderRegroup, ASplitCountsLines) {
  const auto discounted = order_on(std::nullopt, json::array({line(plate, 1), line(plate, 1)}));
  // Two plates make 2000, less 1500 leaves 500. The line moved away is worth more than that, and
  // the split must still succeed.
  test::run_sql(state(), "UPDATE orders SET discount_total = 1500, total = 500 WHERE id = ?", id_of(discounted));
  EXPECT_EQ(split(id_of(discounted), json::array({discounted["items"][1]["id"]})).status, 200u);
  // The whole discount stays on the original. Its remaining 1000 less 1500 would be negative, so
  // the total stops at 0.
  EXPECT_EQ(order_column(id_of(discounted), "discount_total || ' ' || total"), "1500.0 0.0");

  test::store_settings(state(), R"({"pos":{"service_charge_percent":10}})");
  // A single line cannot be split off, even though the order also carries a charge of 100.
  const auto charged = order_on(std::nullopt, json::array({line(plate, 1)}));
  EXPECT_EQ(split(id_of(charged), json::array({charged["items"][0]["id"]})).status, 400u);
}

}  // namespace
}  // namespace zel

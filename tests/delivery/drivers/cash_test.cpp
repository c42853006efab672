/*
 * Checks the cash that drivers owe for their deliveries: which orders count, how a settlement
 * closes them, and what the fleet summary and the settlement list report. Orders and drivers are
 * placed straight into the database, then settled over HTTP with the gerant's token. A settlement
 * sums the driver's open cash orders, marks them settled, stores a row with the discrepancy, sets
 * the driver's status and writes an activity entry. The tests look at these effects together,
 * since the summary and the settlement must agree on the same orders.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/delivery_fleet.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class DriverCash : public DeliveryFleet {
 protected:
  HttpResponse settle(const std::string& driver_id, const json& body, const HeaderList& headers) {
    return send("POST", "/api/delivery/drivers/" + driver_id + "/settlement", body, headers);
  }
  // Settles as a gerant and expects success; tests of refusals call settle() directly and look at
  // the status.
  json settled(const std::string& driver_id, double collected) {
    const auto reply = settle(driver_id, {{"collected_amount", collected}}, gerant.headers);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.json();
  }
  std::string settled_flag(const std::string& delivery_id) {
    return sql_text("SELECT settled FROM delivery_orders WHERE id = ?", delivery_id);
  }
  std::string last_activity_detail() {
    // The newest entry comes first by rowid, which matters to tests that settle several times
    // without clearing the log.
    return sql_text("SELECT detail FROM activity_log WHERE action = 'delivery.driver_settled' ORDER BY rowid DESC");
  }
};

TEST_F(DriverCash, OnlyDeliveredUnsettledCashOrdersAreOwed) {
  struct Case {
    std::string name;
    std::string delivery_status;
    int settled;
    // Method and amount are pieces of SQL, so NULL stands for a real null and a text value brings
    // its own quotes.
    std::string method;
    std::string amount;
    double owed;  // 0: not owed
  };
  // An order is owed when it is delivered, not yet settled, and paid in cash or with no method
  // given. The comparison is exact, so 'Especes' with a capital is not cash. Without an amount to
  // collect, the fee of 10 is owed instead.
  const std::vector<Case> cases = {
      {"delivered, no method", "livree", 0, "NULL", "120", 120},
      {"cash", "livree", 0, "'especes'", "80.5", 80.5},
      {"no amount gives the fee", "livree", 0, "'especes'", "NULL", 10},
      {"cash in capitals", "livree", 0, "'Especes'", "80", 0},
      {"card", "livree", 0, "'carte'", "80", 0},
      {"mobile money", "livree", 0, "'mobile_money'", "80", 0},
      {"already settled", "livree", 1, "NULL", "80", 0},
      {"out", "sortie", 0, "NULL", "80", 0},
      {"assigned", "assignee", 0, "NULL", "80", 0},
      {"failed", "echec", 0, "NULL", "80", 0},
      {"cancelled", "annulee", 0, "NULL", "80", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rado = driver();
    const auto id = place({.driver_id = quoted(rado),
                           .fee = 10,
                           .delivery_status = c.delivery_status,
                           .payment_method = c.method,
                           .amount_to_collect = c.amount,
                           .settled = c.settled});
    const auto summary = client.get("/api/delivery/drivers/fleet-summary", livreur.headers).json();
    EXPECT_EQ(summary["unsettled_cash"], c.owed);
    // Handing over 0 still closes the orders: the expected amount is recorded and they are marked
    // settled, with the shortfall left in the discrepancy.
    const auto row = settled(rado, 0);
    EXPECT_EQ(row["expected_amount"], c.owed);
    EXPECT_EQ(row["order_count"], c.owed > 0 ? 1 : 0);
    // An order ends up flagged if this settlement took it or if it was settled beforehand; the
    // others must stay open.
    EXPECT_EQ(settled_flag(id), (c.owed > 0 || c.settled == 1) ? "1" : "0");
    // The fleet summary adds up the orders of the whole fleet, so one left open here would be
    // counted in the next case.
    sql("DELETE FROM delivery_orders");
  }
}

TEST_F(DriverCash, SettlementRecordsTheHandOverAndFreesTheDriver) {
  const auto rado = driver("Rado", "en_livraison");
  const auto first = place({.driver_id = quoted(rado), .amount_to_collect = "1500"});
  // Has no amount to collect, so its fee of 500 is what is owed.
  const auto second = place({.driver_id = quoted(rado), .fee = 500, .payment_method = "'especes'"});
  const auto other = place({.driver_id = quoted(driver("Soa")), .amount_to_collect = "70"});

  const auto reply = settle(rado, {{"collected_amount", 1500}}, gerant.headers);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(keys_of(reply.body),
            (std::vector<std::string>{"id", "driver_id", "expected_amount", "collected_amount", "discrepancy",
                                      "order_count", "settled_by_user_id", "created_at"}));
  const auto row = reply.json();
  EXPECT_EQ(row["driver_id"], rado);
  EXPECT_EQ(row["expected_amount"], 2000.0);
  EXPECT_EQ(row["collected_amount"], 1500.0);
  // Collected minus expected: 1500 - (1500 + 500) = -500, so a shortfall is negative and a surplus
  // positive.
  EXPECT_EQ(row["discrepancy"], -500.0);
  EXPECT_EQ(row["order_count"], 2);
  EXPECT_EQ(row["settled_by_user_id"], gerant.id);
  EXPECT_EQ(row["created_at"], kNow);
  // The three flags side by side: both of this driver's orders are closed, and the other driver's
  // is untouched.
  EXPECT_EQ(settled_flag(first) + settled_flag(second) + settled_flag(other), "110");
  EXPECT_EQ(sql_text("SELECT status || '|' || updated_at FROM delivery_drivers WHERE id = ?", rado),
            std::string("disponible|") + kNow);
  EXPECT_EQ(sql_text("SELECT user_id || '|' || module FROM activity_log WHERE action = 'delivery.driver_settled'"),
            gerant.id + "|delivery");
  EXPECT_TRUE(event_names().empty());

  // Nothing left: the second counts no order and its discrepancy is what was handed over.
  const auto again = settled(rado, 25);
  EXPECT_EQ(again["order_count"], 0);
  EXPECT_EQ(again["expected_amount"], 0.0);
  EXPECT_EQ(again["discrepancy"], 25.0);
  // The 70 still open belongs to the second driver, whose order neither settlement touched.
  EXPECT_EQ(client.get("/api/delivery/drivers/fleet-summary", admin.headers).json()["unsettled_cash"], 70.0);
}

TEST_F(DriverCash, SettlementRefusalsStoreNothing) {
  // A settlement would set the status to disponible, so starting from another one makes an
  // unwanted change visible at the end.
  const auto rado = driver("Rado", "occupe");
  const auto owed = place({.driver_id = quoted(rado)});
  struct Case {
    std::string name;
    std::string driver_id;
    json body;
    HeaderList headers;
    unsigned status;
    std::string error;
  };
  // Checks come in an order that shows in the replies: a body without an amount gets 422 even with
  // no token, while a valid body gets 401 without a token and 403 for a role that may not settle.
  // A number that is too large is a 400, a number sent as text a 422.
  const std::vector<Case> cases = {
      {"unknown driver", "nobody", {{"collected_amount", 10}}, gerant.headers, 500, ""},
      {"amount beyond the bound", rado, {{"collected_amount", 1e10}}, gerant.headers, 400, "montant invalide"},
      {"amount as text", rado, {{"collected_amount", "10"}}, gerant.headers, 422, ""},
      {"no amount", rado, json::object(), {}, 422, ""},
      {"serveur", rado, {{"collected_amount", 10}}, serveur.headers, 403, "action non autorisee pour ce role"},
      {"livreur", rado, {{"collected_amount", 10}}, livreur.headers, 403, "action non autorisee pour ce role"},
      {"no token", rado, {{"collected_amount", 10}}, {}, 401, "non autorise"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_reply(settle(c.driver_id, c.body, c.headers), c.status, c.error);
  }
  // No row, no activity entry, no flag and no status change: a refusal must leave the four places
  // a settlement writes to as they were.
  EXPECT_EQ(count("delivery_cash_settlements"), 0);
  EXPECT_EQ(count("activity_log WHERE action = 'delivery.driver_settled'"), 0);
  EXPECT_EQ(settled_flag(owed), "0");
  EXPECT_EQ(sql_text("SELECT status FROM delivery_drivers WHERE id = ?", rado), "occupe");
}

TEST_F(DriverCash, ActivityDetailWritesTheDiscrepancyInFull) {
  struct Case {
    std::vector<std::string> owed;
    double collected;
    std::string detail;
  };
  // The discrepancy is written without an exponent, however large, and without a trailing .0. It
  // keeps the digits needed to tell the exact double: 0.4 - 0.1 gives 0.30000000000000004, not
  // 0.3.
  const std::vector<Case> cases = {
      {{"500", "500", "500"}, 1000, "3 commandes, ecart -500"},
      {{"100"}, 350, "1 commandes, ecart 250"},
      {{"12.5"}, 0, "1 commandes, ecart -12.5"},
      {{"0.1"}, 0.4, "1 commandes, ecart 0.30000000000000004"},
      {{"1e21"}, 0, "1 commandes, ecart -1000000000000000000000"},
      {{}, 0, "0 commandes, ecart 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    // A new driver for each case, so the orders of earlier cases do not enter the count.
    const auto rado = driver();
    for (const auto& amount : c.owed) place({.driver_id = quoted(rado), .amount_to_collect = amount});
    settled(rado, c.collected);
    EXPECT_EQ(last_activity_detail(), c.detail);
  }
}

// Plain addition of ten 0.1 gives 0.9999999999999999: the hand-over of 1 would show a
// discrepancy the summary never announced.
TEST_F(DriverCash, TheExpectedCashIsSummedAsTheFleetSummarySumsIt) {
  const auto rado = driver();
  for (int i = 0; i < 10; ++i) place({.driver_id = quoted(rado), .amount_to_collect = "0.1"});
  EXPECT_EQ(client.get("/api/delivery/drivers/fleet-summary", admin.headers).json()["unsettled_cash"], 1.0);
  const auto row = settled(rado, 1);
  // Compared exactly, with no tolerance: the expected sum must be the same double as in the
  // summary for the discrepancy to be 0 and be written as such.
  EXPECT_EQ(row["expected_amount"], 1.0);
  EXPECT_EQ(row["discrepancy"], 0.0);
  EXPECT_EQ(row["order_count"], 10);
  EXPECT_EQ(last_activity_detail(), "10 commandes, ecart 0");
}

TEST_F(DriverCash, ParallelSettlementsCountEachDeliveryOnce) {
  const auto rado = driver();
  for (int i = 0; i < 3; ++i) place({.driver_id = quoted(rado), .amount_to_collect = "100"});
  // Four requests compete for the same three orders. Reading the open orders and marking them
  // settled must be one step, or two settlements could both count them.
  const auto replies = at_once(server.port(), 4, [&](HttpClient& own, int) {
    return own.send_json("POST", "/api/delivery/drivers/" + rado + "/settlement", json{{"collected_amount", 300}},
                         gerant.headers);
  });
  std::vector<std::int64_t> counts;
  for (const auto& reply : replies) {
    ASSERT_EQ(reply.status, 200u) << reply.body;
    counts.push_back(reply.json()["order_count"].get<std::int64_t>());
  }
  // Which request wins is not fixed, so the counts are sorted before comparing. The three losers
  // still succeed, each with an empty settlement.
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<std::int64_t>{0, 0, 0, 3}));
  // Summed over the stored rows, the 300 is expected once; four settlements that each counted the
  // orders would give 1200.
  EXPECT_EQ(sql_text("SELECT SUM(order_count) || '|' || SUM(expected_amount) FROM delivery_cash_settlements"),
            "3|300.0");
  EXPECT_EQ(count("delivery_orders WHERE settled = 1"), 3);
}

TEST_F(DriverCash, FleetSummaryCountsDriverlessCashAndInactiveDriversOut) {
  // Cash on an order with no driver still counts in the fleet's total.
  place({.amount_to_collect = "40"});
  place({.driver_id = quoted(driver("Rado", "en_livraison")), .amount_to_collect = "60"});
  place({.delivery_status = "sortie", .amount_to_collect = "1000"});
  driver("Soa", "en_livraison", 0);
  driver("Tiana", "de_retour");
  const auto reply = client.get("/api/delivery/drivers/fleet-summary", livreur.headers);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  // 40 + 60 makes 100; the 1000 is still on its way and not owed. The drivers out are the one
  // delivering and the one returning, while the inactive one is left out. Comparing the raw body
  // also fixes the order of the fields and the 100.0 form.
  EXPECT_EQ(reply.body, R"({"unsettled_cash":100.0,"drivers_out":2})");
  EXPECT_EQ(client.get("/api/delivery/drivers/fleet-summary").status, 401u);
}

TEST_F(DriverCash, SettlementsListTheNewest50First) {
  const auto rado = driver();
  const auto soa = driver("Soa");
  // Makes 51 settlements, s01 to s51, one second apart, which is one more than the list returns.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 51) "
      "INSERT INTO delivery_cash_settlements (id, driver_id, expected_amount, collected_amount, discrepancy, "
      "order_count, created_at) SELECT 's' || substr('00' || i, -2), ?, 0, 0, 0, 0, '2026-03-01T00:00:' || substr('00' "
      "|| i, -2) || '+00:00' FROM n",
      rado);
  // Dated a day later than the others, so it would head the list if the rows of another driver
  // were let in.
  sql("INSERT INTO delivery_cash_settlements (id, driver_id, expected_amount, collected_amount, discrepancy, "
      "order_count, created_at) VALUES ('other', ?, 0, 0, 0, 0, '2026-03-02T00:00:00+00:00')",
      soa);
  const auto reply = client.get("/api/delivery/drivers/" + rado + "/settlements", livreur.headers);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const auto rows = reply.json();
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front()["id"], "s51");
  // With 50 rows from s51 downwards, the last is s02 and s01 falls out.
  EXPECT_EQ(rows.back()["id"], "s02");
  // An unknown driver gives an empty list here, not an error.
  EXPECT_EQ(client.get("/api/delivery/drivers/nobody/settlements", livreur.headers).json(), json::array());
  EXPECT_EQ(client.get("/api/delivery/drivers/" + rado + "/settlements").status, 401u);
}

}  // namespace
}  // namespace zel::test

/*
 * Exercises the loyalty endpoints over HTTP, then reads the SQLite tables to confirm what was
 * stored. Tests that need an account open one by crediting a phone number and address later calls
 * by the id in the reply. Balances sit in loyalty_customers and signed changes in
 * loyalty_transactions, so a credit or redemption can be checked on both sides. Several case
 * tables run against one account, where a row starts from the state the previous row left.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/events.hpp"
#include "support/floor_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class Loyalty : public test::FloorTest {
 public:
  test::HttpResponse earn(const json& body) {
    return client.send_json("POST", "/api/loyalty/earn", body, as("caissier"));
  }
  // Opens an account worth 5 points, as 5000 holds five whole thousands. A phone already known
  // would be credited again, so callers pass one their test has not used.
  json customer(const std::string& phone) {
    const auto reply = earn({{"phone", phone}, {"amount", 5000}});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.json();
  }
  // Renders movements as "delta reason order" in insertion order. Without COALESCE, a missing
  // order would turn the whole joined text into NULL and hide the delta and reason too.
  std::vector<std::string> movements(const std::string& id) {
    return test::sql_column(state(),
                            "SELECT points_delta || ' ' || COALESCE(reason, 'NULL') || ' ' || "
                            "COALESCE(order_id, 'NULL') FROM loyalty_transactions WHERE customer_id = ? ORDER BY rowid",
                            id);
  }
};

TEST_F(Loyalty, CreditsCountWholeThousandsAndEveryVisit) {
  struct Case {
    double amount;
    std::int64_t points;
  };
  const Case cases[] = {{999.99, 0}, {1000, 1}, {2999.99, 2}, {600, 0}, {1e9, 1000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    // Putting the amount in the phone gives each row its own account; a shared one would carry
    // points and visits over.
    const auto phone = fmt::format("034{}", c.amount);
    const auto reply = earn({{"phone", phone}, {"amount", c.amount}});
    ASSERT_EQ(reply.status, 200u) << reply.body;
    const auto body = reply.json();
    EXPECT_EQ(body["points"], c.points);
    EXPECT_EQ(body["visit_count"], 1);
    EXPECT_EQ(body["total_spent"], c.amount);
    EXPECT_EQ(body["name"], nullptr);
    EXPECT_EQ(movements(body["id"]), std::vector<std::string>{fmt::format("{} achat NULL", c.points)});
  }
  // This phone got its first 600 from the table above. Rounding is per credit: 600 twice gives 0 +
  // 0 points, not the 1 that a total of 1200 would give.
  const auto twice = earn({{"phone", "034600"}, {"amount", 600}}).json();
  EXPECT_EQ(twice["points"], 0);
  EXPECT_EQ(twice["visit_count"], 2);
}

TEST_F(Loyalty, APhoneIsTrimmedOnCreditAndTakenAsSentOnLookup) {
  const auto created = earn({{"phone", "\t\u00a0034 11 222 33 \n"}, {"amount", 1500}, {"name", "Rakoto"}}).json();
  EXPECT_EQ(created["phone"], "034 11 222 33");
  const auto again = earn({{"phone", "034 11 222 33"}, {"amount", 1500}}).json();
  EXPECT_EQ(again["id"], created["id"]);
  EXPECT_EQ(again["points"], 2);
  EXPECT_EQ(again["name"], "Rakoto");

  struct Case {
    const char* path;
    bool found;
  };
  const Case cases[] = {{"034%2011%20222%2033", true}, {"%20034%2011%20222%2033", false}, {"0341122233", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto reply = client.get(std::string("/api/loyalty/customers/") + c.path, as("livreur"));
    ASSERT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.json().is_null() ? json() : reply.json()["id"], c.found ? created["id"] : json());
  }
}

TEST_F(Loyalty, ANameIsSetByTheFirstCreditAndReplacedOnlyByANonEmptyOne) {
  struct Case {
    json name;  // null: absent
    json stored;
  };
  // The rows share one phone, so their order matters: the first "" is stored because the account
  // is new, while the later "" leaves Rabe in place. Two spaces count as non-empty and replace it.
  const Case cases[] = {{"", ""}, {nullptr, ""}, {"Rabe", "Rabe"}, {"", "Rabe"}, {nullptr, "Rabe"}, {"  ", "  "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.dump());
    json body{{"phone", "0320000000"}, {"amount", 10}};
    if (!c.name.is_null()) body["name"] = c.name;
    const auto reply = earn(body);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.json()["name"], c.stored);
  }
}

TEST_F(Loyalty, RefusedCreditsWriteNothing) {
  const auto order = test::add_order(state(), "", "paid", "2026-06-15T09:00:00Z");
  struct Case {
    json body;
    unsigned status;
    const char* error;  // nullptr: the database's text
  };
  // The first row breaks two rules and expects the phone's message, which puts that check before
  // the amount's. The last row passes the value checks and fails in the database on an unknown
  // order, hence the 500.
  const Case cases[] = {
      {{{"phone", "   "}, {"amount", 0}}, 400, "numero de telephone requis"},
      {{{"phone", "0341"}, {"amount", 0}}, 400, "le montant doit etre positif"},
      {{{"phone", "0341"}, {"amount", -5}}, 400, "le montant doit etre positif"},
      {{{"phone", "0341"}, {"amount", 1e10}}, 400, "montant invalide"},
      {{{"phone", std::string(51, '1')}, {"amount", 10}}, 400, "texte trop long : phone (50 caracteres au plus)"},
      {{{"phone", "0341"}, {"amount", 2000}, {"order_id", "nope"}}, 500, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto reply = earn(c.body);
    EXPECT_EQ(reply.status, c.status);
    if (c.error) {
      EXPECT_EQ(reply.json()["error"], c.error);
    }
  }
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM loyalty_customers"), 0);
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM loyalty_transactions"), 0);

  const auto id = earn({{"phone", "0341"}, {"amount", 2000}, {"order_id", order}}).json()["id"].get<std::string>();
  // The same failure on an existing account: points, visits and total must stay at those of the
  // one accepted credit.
  EXPECT_EQ(earn({{"phone", "0341"}, {"amount", 2000}, {"order_id", "nope"}}).status, 500u);
  EXPECT_EQ(sql_text("SELECT points || ' ' || visit_count || ' ' || total_spent FROM loyalty_customers"), "2 1 2000.0");
  EXPECT_EQ(movements(id), std::vector<std::string>{"2 achat " + order});
  EXPECT_EQ(client.send_json("POST", "/api/loyalty/earn", json{{"phone", "   "}, {"amount", 0}}).status, 401u);
}

TEST_F(Loyalty, ACreditSaturatesAtTheLargestBalance) {
  const auto id = customer("0342")["id"].get<std::string>();
  test::run_sql(state(), "UPDATE loyalty_customers SET points = 9223372036854775806");
  EXPECT_EQ(earn({{"phone", "0342"}, {"amount", 5000}}).json()["points"], 9223372036854775807);
  // SQLite turns an overflowing integer sum into a floating-point value, so the stored type is
  // checked as well as the number.
  EXPECT_EQ(sql_text("SELECT typeof(points) FROM loyalty_customers WHERE id = ?", id), "integer");
}

TEST_F(Loyalty, RedemptionsSpendAtMostTheBalance) {
  const auto id = customer("0343")["id"].get<std::string>();  // 5 points
  const auto redeem = [&](const std::string& who, const json& body) {
    return client.send_json("POST", "/api/loyalty/customers/" + who + "/redeem", body, as("serveur"));
  };
  struct Case {
    std::string who;
    json body;
    unsigned status;
    json result;  // the balance, or the error
  };
  // Run in order against 5 points: 6 is refused, then 2, 1 and 2 bring the balance to 3, 2 and 0,
  // and the last 1 finds nothing to spend. The first row pairs an unknown customer with 0 points
  // and expects 400, so the amount is checked before the account.
  const Case cases[] = {
      {"nope", {{"points", 0}}, 400, "le nombre de points doit etre positif"},
      {id, {{"points", -1}}, 400, "le nombre de points doit etre positif"},
      {"nope", {{"points", 1}}, 404, "client fidelite introuvable"},
      {id, {{"points", 6}}, 400, "solde de points insuffisant"},
      {id, {{"points", 2}}, 200, 3},
      {id, {{"points", 1}, {"reason", ""}}, 200, 2},
      {id, {{"points", 2}, {"reason", "Recompense utilisee"}}, 200, 0},
      {id, {{"points", 1}}, 400, "solde de points insuffisant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto reply = redeem(c.who, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(c.status == 200 ? reply.json()["points"] : reply.json()["error"], c.result);
  }
  // Refusals leave no movement. An absent reason is stored as utilisation, whereas an empty one is
  // kept, which gives the two spaces in the third entry.
  EXPECT_EQ(movements(id), (std::vector<std::string>{"5 achat NULL", "-2 utilisation NULL", "-1  NULL",
                                                     "-2 Recompense utilisee NULL"}));
  EXPECT_EQ(sql_text("SELECT visit_count || ' ' || total_spent FROM loyalty_customers"), "1 5000.0");
}

TEST_F(Loyalty, ParallelRedemptionsNeverTakeTheBalanceBelowZero) {
  const auto id = customer("0344")["id"].get<std::string>();  // 5 points
  const auto token = as("caissier");
  const auto replies = test::at_once(server.port(), 8, [&](test::HttpClient& own, int) {
    return own.send_json("POST", "/api/loyalty/customers/" + id + "/redeem", json{{"points", 2}}, token);
  });
  int accepted = 0;
  for (const auto& reply : replies) accepted += reply.status == 200 ? 1 : 0;
  // Eight requests for 2 points compete for 5, so two succeed and 1 point remains. The movements
  // must agree with the balance: 5 - 2 - 2 = 1.
  EXPECT_EQ(accepted, 2);
  EXPECT_EQ(sql_text("SELECT points FROM loyalty_customers"), "1");
  EXPECT_EQ(sql_text("SELECT SUM(points_delta) FROM loyalty_transactions"), "1");
}

TEST_F(Loyalty, NotesAreStoredAsSentAndClearedByNull) {
  const auto id = customer("0345")["id"].get<std::string>();
  struct Case {
    json body;
    json notes;
  };
  // A row starts from the notes the previous one left, so the empty object is seen to clear them
  // just as an explicit null does.
  const Case cases[] = {{{{"internal_notes", " allergique "}}, " allergique "},
                        {json::object(), nullptr},
                        {{{"internal_notes", ""}}, ""},
                        {{{"internal_notes", nullptr}}, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto reply = client.send_json("PATCH", "/api/loyalty/customers/" + id, c.body, as("serveur"));
    ASSERT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.json()["internal_notes"], c.notes);
  }
  const auto missing = client.send_json("PATCH", "/api/loyalty/customers/nope", json::object(), as("serveur"));
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.json()["error"], "client fidelite introuvable");
}

TEST_F(Loyalty, TheListSearchesPhonesAndNamesWithLike) {
  const std::pair<const char*, const char*> accounts[] = {
      {"0341234", "RAKOTO"}, {"0329999", "Rabé"}, {"0331230", nullptr}, {"0340000", " Rasoa"}};
  double amount = 1000;
  for (const auto& [phone, name] : accounts) {
    // Amounts run 2000, 3000, 4000, 5000 in creation order; the expected lists come out in
    // reverse, largest credit first.
    json body{{"phone", phone}, {"amount", amount += 1000}};
    if (name) body["name"] = name;
    earn(body);
  }
  struct Case {
    const char* search;
    std::vector<std::string> phones;
  };
  // The term acts as a LIKE pattern, so _ matches any one character and finds the four accounts.
  // SQLite's LIKE ignores case for ASCII letters: rakoto finds RAKOTO, but rabe misses Rabé
  // because é is not e. The leading space in the last row is part of the search.
  const Case cases[] = {
      {"", {"0340000", "0331230", "0329999", "0341234"}},
      {"123", {"0331230", "0341234"}},
      {"rakoto", {"0341234"}},
      {"rabe", {}},
      {"Rab%C3%A9", {"0329999"}},
      {"_", {"0340000", "0331230", "0329999", "0341234"}},
      {"%20Ras", {"0340000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    std::vector<std::string> phones;
    for (const auto& row : client.get(std::string("/api/loyalty/customers?search=") + c.search, as("livreur")).json()) {
      phones.push_back(row["phone"]);
    }
    EXPECT_EQ(phones, c.phones);
  }
  EXPECT_EQ(client.get("/api/loyalty/customers").status, 401u);
}

TEST_F(Loyalty, TheHistoryHoldsThe100NewestMovements) {
  const auto id = customer("0346")["id"].get<std::string>();
  // With the opening credit this makes 150 movements, 50 over the limit; the newest comes 149
  // seconds, or 2 min 29 s, after the first.
  for (int i = 0; i < 149; ++i) {
    clock->advance(std::chrono::seconds(1));
    earn({{"phone", "0346"}, {"amount", 10}});
  }
  const auto history = client.get("/api/loyalty/customers/" + id + "/transactions", as("livreur")).json();
  ASSERT_EQ(history.size(), 100u);
  EXPECT_EQ(history.front()["created_at"], "2026-06-15T10:02:29+00:00");
  // The path takes the account's id, so its phone matches nothing, and no match gives an empty
  // list rather than a 404.
  for (const char* other : {"nope", "0346"}) {
    EXPECT_EQ(client.get(std::string("/api/loyalty/customers/") + other + "/transactions", as("livreur")).json(),
              json::array());
  }
}

}  // namespace
}  // namespace zel

/*
 * Checks the suggestions a guest sees beside a dish and the tallies kept on them. Listing a dish's
 * suggestions adds one to the shown count of each one served, and accepting one adds to its
 * accepted count and its revenue. Dishes and suggestions are arranged by SQL, the requests carry
 * no session, and counters() reads the tallies straight from the table. Since listing is itself a
 * write, the number of list() calls before a check is part of what it expects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "support/menu_fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// Each test starts with one category and one orderable dish, and every suggestion made here hangs
// from that dish.
class GuestSuggestions : public MenuFixture {
 protected:
  void SetUp() override {
    // The category comes first because the dishes inserted below refer to it.
    sql("INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats')");
    source = dish("Burger", 9, "disponible");
  }
  std::string dish(const std::string& name, double price, const std::string& status,
                   const std::string& photo = "NULL") {
    const auto id = new_id();
    // The photo is pasted into the statement as SQL, not bound: the default is the keyword NULL,
    // and a path must bring its own quotes, as in "'media/frites.jpg'".
    sql("INSERT INTO menu_items (id, category_id, name, price, status, photo_path, created_at) VALUES (?, 'cat', ?, ?, "
        "?, " +
            photo + ", 't0')",
        id, name, price, status);
    return id;
  }
  std::string suggestion(const std::string& suggested, const std::string& promo = "NULL", int active = 1) {
    const auto id = new_id();
    // The promo price is pasted in the same way, as "2.5" or "NULL"; the other values are bound.
    sql("INSERT INTO menu_suggestions (id, source_menu_item_id, suggested_menu_item_id, promo_price, active, "
        "created_at) VALUES (?, ?, ?, " +
            promo + ", ?, 't0')",
        id, source, suggested, active);
    return id;
  }
  // Anyone on the network: no header at all.
  HttpResponse list(const std::string& dish_id) { return client.get("/api/client/suggestions/" + dish_id); }
  HttpResponse accept(const std::string& id, const std::string& body, const std::string& type = "application/json") {
    return client.request("POST", "/api/suggestions/" + id + "/accept", body, {{"content-type", type}});
  }
  // Gives shown count, accepted count and revenue in one string: "1 0 0.0" is shown once, never
  // accepted, nothing earned.
  std::string counters(const std::string& id) {
    return sql_text(
        "SELECT shown_count || ' ' || accepted_count || ' ' || revenue_generated FROM menu_suggestions "
        "WHERE id = ?",
        id);
  }
  std::string source;
};

TEST_F(GuestSuggestions, ServesAndCountsOnlyDishesAGuestMayOrder) {
  struct Case {
    std::string status;
    bool served;
  };
  const std::vector<Case> cases = {
      {"disponible", true}, {"menu_du_jour", true},  {"bientot_disponible", true},
      {"cache", false},     {"indisponible", false}, {"en_rupture", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto id = suggestion(dish("Frites", 3, c.status));
    const auto r = list(source);
    ASSERT_EQ(r.status, 200u);
    bool found = false;
    // Looked up by id, as suggestions from earlier rounds stay on the same source dish and the
    // list grows.
    for (const auto& s : r.json()) found = found || s["id"] == id;
    EXPECT_EQ(found, c.served);
    // Read after a single listing in this suggestion's life, so a served one stands at 1, and a
    // hidden one at 0.
    EXPECT_EQ(counters(id), c.served ? "1 0 0.0" : "0 0 0.0");
  }
}

TEST_F(GuestSuggestions, TheReplyCarriesTheDishAndItsMenuPrice) {
  const auto fries = dish("Frites", 3.5, "disponible", "'media/frites.jpg'");
  const auto id = suggestion(fries, "2.5");
  // A special price of 1 for the same dish in the daily menu; the reply must still carry the
  // menu's 3.5.
  sql("INSERT INTO daily_menu (id, menu_item_id, menu_date, special_price, active) VALUES ('dm', ?, '2026-03-07', 1, "
      "1)",
      fries);
  const auto r = list(source);
  EXPECT_EQ(r.body, R"([{"id":")" + id + R"(","suggested_menu_item_id":")" + fries +
                        R"(","name":"Frites","price":3.5,"promo_price":2.5,"photo_path":"media/frites.jpg"}])");
  const auto plain = suggestion(dish("Soda", 2, "disponible"));
  // The list now holds both suggestions; only the one without a promo price and photo is examined,
  // and it gives null for each.
  for (const auto& s : list(source).json()) {
    if (s["id"] != plain) continue;
    EXPECT_EQ(s["promo_price"], nullptr);
    EXPECT_EQ(s["photo_path"], nullptr);
  }
}

// Two suggestions of the same dish are both served and counted; they are not merged.
TEST_F(GuestSuggestions, EveryCallCountsAgainAndPausedOnesAreHidden) {
  const auto fries = dish("Frites", 3, "disponible");
  const auto first = suggestion(fries);
  const auto twin = suggestion(fries);
  const auto paused = suggestion(fries, "NULL", 0);
  EXPECT_EQ(list(source).json().size(), 2u);
  EXPECT_EQ(list(source).json().size(), 2u);
  EXPECT_EQ(counters(first), "2 0 0.0");
  EXPECT_EQ(counters(twin), "2 0 0.0");
  EXPECT_EQ(counters(paused), "0 0 0.0");

  EXPECT_EQ(list("nowhere").body, "[]");
  // A suggestion goes one way: fries are suggested beside the source dish, but have none of their
  // own.
  EXPECT_EQ(list(fries).body, "[]");
}

// Any valid JSON body is accepted, even an array, a bare number or null, and an amount in it is
// ignored. Otherwise 12.5 or -1e308 would show in the revenue.
TEST_F(GuestSuggestions, AcceptanceAddsTheShownPriceWhateverTheAmountSent) {
  struct Case {
    std::string body;
  };
  const std::vector<Case> cases = {
      {R"({"amount":12.5})"},
      {"{}"},
      {R"({"amount":null})"},
      {R"({"amount":"5"})"},
      {R"({"amount":-1e308})"},
      {"[1,2]"},
      {"7"},
      {"null"},
      {R"("texte")"},
      {"true"},
  };
  const auto promo = suggestion(dish("Frites", 3, "disponible"), "2.5");
  const auto regular = suggestion(dish("Soda", 2, "disponible"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(accept(promo, c.body).body, R"({"ok":true})");
    EXPECT_EQ(accept(regular, c.body).body, R"({"ok":true})");
  }
  // The totals below rest on this number: 10 × 2.5 = 25.0 at the promo price, and 10 × 2 = 20.0 at
  // the menu price where there is no promo. Adding a case changes them.
  ASSERT_EQ(cases.size(), 10u);
  EXPECT_EQ(counters(promo), "0 10 25.0");
  EXPECT_EQ(counters(regular), "0 10 20.0");
}

TEST_F(GuestSuggestions, AcceptanceCountsPausedOnesAndIgnoresUnknownIds) {
  // Both paused and out of stock, so no listing would serve it, yet its acceptance still counts at
  // the menu price of 3.
  const auto paused = suggestion(dish("Frites", 3, "en_rupture"), "NULL", 0);
  EXPECT_EQ(accept(paused, "{}").status, 200u);
  EXPECT_EQ(counters(paused), "0 1 3.0");
  const auto r = accept("nowhere", R"({"amount":4})");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"ok":true})");
  // Summed over the whole table: the unknown id got the same reply as a real one but added to no
  // row.
  EXPECT_EQ(sql_text("SELECT SUM(accepted_count) FROM menu_suggestions"), "1");
}

TEST_F(GuestSuggestions, AnAcceptanceThatIsNotJsonCountsNothing) {
  const auto id = suggestion(dish("Frites", 3, "disponible"));
  struct Case {
    std::string body;
    std::string type;
    unsigned status;
  };
  // The content type is judged apart from the body: good JSON under another type, or under none,
  // gives 415, while the right type with an empty or unreadable body gives 400.
  const std::vector<Case> cases = {
      {R"({"amount":3})", "text/plain", 415},
      {R"({"amount":3})", "", 415},
      {"pas du json", "application/json", 400},
      {"", "application/json", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body + " " + c.type);
    // An empty type stands for no content-type header at all, which accept() cannot send.
    const auto r = c.type.empty() ? client.request("POST", "/api/suggestions/" + id + "/accept", c.body)
                                  : accept(id, c.body, c.type);
    EXPECT_EQ(r.status, c.status);
  }
  EXPECT_EQ(counters(id), "0 0 0.0");
}

}  // namespace
}  // namespace zel::test

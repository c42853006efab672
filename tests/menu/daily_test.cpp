/*
 * Covers the dish of the day: activating a dish writes an entry for the current date and changes
 * the dish's status, and withdrawing it reverses both. The tests follow each call through the
 * reply, the daily_menu and menu_items rows and the published event, which must agree. The
 * fixture's clock stands at noon UTC on 2026-03-07 until a test advances it, so rows inserted by
 * hand use that date to count as today's.
 */
#include <gtest/gtest.h>

#include "support/menu_fixture.hpp"
#include "support/scoped_env.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;

class MenuDaily : public test::MenuFixture {
 protected:
  // The dishes start in three different states, out of stock with 7 portions, hidden and
  // available, to show that activation and withdrawal overwrite whatever status was there.
  void SetUp() override {
    sql("INSERT INTO menu_categories (id, name) VALUES ('c', 'Plats');"
        "INSERT INTO menu_items (id, category_id, name, price, quantity_available, status, created_at) VALUES "
        "('m', 'c', 'Mafe', 12000, 7, 'en_rupture', 't'), ('n', 'c', 'Brochettes', 8000, NULL, 'cache', 't'), "
        "('k', 'c', 'Attieke', 5000, NULL, 'disponible', 't')");
  }
  test::HttpResponse activate(const std::string& body) { return send("POST", "/api/menu/daily/activate", body); }
  test::HttpResponse withdraw(const std::string& item) { return send("DELETE", "/api/menu/daily/" + item, ""); }
  // Keeps the order of the reply, so callers can check sorting as well as content.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const auto& entry : client.get("/api/menu/daily").json()) out.push_back(entry["menu_item_id"]);
    return out;
  }
  std::string status_of(const std::string& item) {
    return sql_text("SELECT status FROM menu_items WHERE id = ?", item);
  }
  static std::string event(const std::string& item, bool daily) {
    return R"({"event":"menu.updated","table_id":null,"data":{"daily":)" + std::string(daily ? "true" : "false") +
           R"(,"menu_item_id":")" + item + R"("}})";
  }
};

TEST_F(MenuDaily, AnActivatedDishIsListedWithItsOwnPriceAndBecomesTheDishOfTheDay) {
  EXPECT_EQ(client.get("/api/menu/daily").body, "[]");
  const auto r = activate(R"({"menu_item_id":"m","quantity_initial":20})");
  EXPECT_EQ(r.body, R"({"ok":true})");
  const auto id = sql_text("SELECT id FROM daily_menu");
  const auto list = client.get("/api/menu/daily");
  EXPECT_EQ(list.status, 200u);
  EXPECT_EQ(list.body, R"([{"id":")" + id +
                           R"(","menu_item_id":"m","name":"Mafe","price":12000.0,"special_price":null,)"
                           R"("quantity_initial":20,"quantity_sold":0,"quantity_remaining":20,"featured":false}])");
  EXPECT_EQ(sql_text("SELECT menu_date || ',' || active || ',' || featured FROM daily_menu"), "2026-03-07,1,0");
  // The day's 20 portions are counted in the daily entry; the dish's own stock of 7 is not
  // touched.
  EXPECT_EQ(sql_text("SELECT status || ',' || quantity_available FROM menu_items WHERE id = 'm'"), "menu_du_jour,7");
  EXPECT_EQ(events(), std::vector<std::string>{event("m", true)});
}

// The id and the 3 portions sold survive a withdrawal and a new activation. The other fields are
// replaced, not merged: the null price clears 5.5, the omitted featured flag falls back to 0 and
// the entry is active again. A negative quantity is stored as given.
TEST_F(MenuDaily, ActivatingAgainTheSameDayUpdatesTheEntryInPlace) {
  ASSERT_EQ(activate(R"({"menu_item_id":"m","quantity_initial":20,"special_price":5.5,"featured":true})").status, 200u);
  const auto id = sql_text("SELECT id FROM daily_menu");
  sql("UPDATE daily_menu SET quantity_sold = 3");
  ASSERT_EQ(withdraw("m").status, 200u);
  ASSERT_EQ(activate(R"({"menu_item_id":"m","quantity_initial":-4,"special_price":null})").status, 200u);
  // In SQL, joining text with NULL gives NULL, so COALESCE keeps the row readable when there is no
  // special price.
  EXPECT_EQ(rows("SELECT id || ',' || quantity_initial || ',' || quantity_sold || ',' || "
                 "COALESCE(special_price, 'NULL') || ',' || featured || ',' || active FROM daily_menu"),
            std::vector<std::string>{id + ",-4,3,NULL,0,1"});
  EXPECT_EQ(status_of("m"), "menu_du_jour");
}

TEST_F(MenuDaily, TheRemainingQuantityNeverGoesBelowZero) {
  struct Case {
    std::string initial;
    std::string sold;
    const char* remaining;
  };
  // Plain cases subtract and stop at zero: 5 - 9 gives 0. The last two would overflow 64 bits, so
  // the result must stay at the maximum for max - (-1) and at 0 for min - 1.
  const std::vector<Case> cases = {
      {"30", "18", "12"},
      {"5", "9", "0"},
      {"-3", "0", "0"},
      {"0", "0", "0"},
      {"9223372036854775807", "-1", "9223372036854775807"},
      {"-9223372036854775808", "1", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.initial + " - " + c.sold);
    sql("DELETE FROM daily_menu; INSERT INTO daily_menu (id, menu_item_id, menu_date, quantity_initial, "
        "quantity_sold) VALUES ('d', 'm', '2026-03-07', " +
        c.initial + ", " + c.sold + ")");
    EXPECT_EQ(client.get("/api/menu/daily").json()[0]["quantity_remaining"].dump(), c.remaining);
  }
}

TEST_F(MenuDaily, FeaturedEntriesComeFirstAndOnlyTodaysActiveOnesAreListed) {
  // "old" and "off" are featured but dated the day before and the day after, so the featured flag
  // must not bring them in.
  sql("INSERT INTO daily_menu (id, menu_item_id, menu_date, featured, active) VALUES "
      "('d1', 'm', '2026-03-07', 0, 1), ('d2', 'n', '2026-03-07', 1, 1), ('d3', 'k', '2026-03-07', 0, 1), "
      "('old', 'k', '2026-03-06', 1, 1), ('off', 'n', '2026-03-08', 1, 1)");
  // The featured n leads. Then k comes before m although its row was inserted later, which agrees
  // with the names Attieke and Mafe.
  EXPECT_EQ(listed(), (std::vector<std::string>{"n", "k", "m"}));
  const auto first = client.get("/api/menu/daily").json()[0];
  EXPECT_EQ(first["featured"], true);
  EXPECT_EQ(first["name"], "Brochettes");  // a hidden dish stays listed
}

TEST_F(MenuDaily, TodayIsTheUtcDateOfTheClock) {
  // The sign in a POSIX TZ value is reversed: -14 means 14 hours ahead of UTC, so noon UTC reads
  // as 02:00 on 8 March. Code using local time would store the wrong date.
  const test::ScopedEnv zone("TZ", "XST-14");  // local time is already the next day
  clock->advance(11h + 30min);                 // 2026-03-07T23:30:00Z
  ASSERT_EQ(activate(R"({"menu_item_id":"k","quantity_initial":1})").status, 200u);
  EXPECT_EQ(sql_text("SELECT menu_date FROM daily_menu"), "2026-03-07");
  // Reaches 23:59:59.999999, the last microsecond of the day. The single microsecond added next
  // crosses midnight and empties the list.
  clock->advance(29min + 59s + 999999us);
  EXPECT_EQ(listed(), std::vector<std::string>{"k"});
  clock->advance(1us);
  EXPECT_TRUE(listed().empty());
  // Yesterday's entry is left alone; the dish still becomes available.
  ASSERT_EQ(withdraw("k").status, 200u);
  // Withdrawal looks for an entry dated today, which is now 8 March, so the one from the 7th keeps
  // its active flag.
  EXPECT_EQ(sql_text("SELECT active FROM daily_menu"), "1");
  EXPECT_EQ(status_of("k"), "disponible");
}

TEST_F(MenuDaily, WithdrawalMakesTheDishAvailableWhateverItWas) {
  ASSERT_EQ(activate(R"({"menu_item_id":"m","quantity_initial":2})").status, 200u);
  // Reading the events also clears them. This call discards the activation's event, so each pass
  // below sees just its own.
  events();
  // m has an entry today, n is hidden and has none, and ghost does not exist. All three get the
  // same reply and an event, so withdrawal does not depend on finding a row.
  for (const char* item : {"m", "n", "ghost"}) {
    SCOPED_TRACE(item);
    const auto r = withdraw(item);
    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_EQ(events(), std::vector<std::string>{event(item, false)});
  }
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(sql_text("SELECT active FROM daily_menu WHERE menu_item_id = 'm'"), "0");
  EXPECT_EQ(status_of("m") + status_of("n"), "disponibledisponible");
}

TEST_F(MenuDaily, AWriteThatFailsHalfWayChangesNothing) {
  // The entry refers to an unknown dish, so the foreign key stops the insert.
  const auto refused = activate(R"({"menu_item_id":"ghost","quantity_initial":2})");
  EXPECT_EQ(refused.status, 500u);
  EXPECT_NE(refused.body.find("FOREIGN KEY constraint failed"), std::string::npos);

  sql("INSERT INTO daily_menu (id, menu_item_id, menu_date) VALUES ('d', 'k', '2026-03-07')");
  // The trigger makes the status change fail while the write to daily_menu can still succeed.
  // ABORT undoes only its own statement, so the other write disappears only if both share a
  // transaction.
  sql("CREATE TRIGGER no_status BEFORE UPDATE OF status ON menu_items BEGIN SELECT RAISE(ABORT, 'refus'); END");
  EXPECT_EQ(activate(R"({"menu_item_id":"m","quantity_initial":2})").status, 500u);
  EXPECT_EQ(withdraw("k").status, 500u);
  // The text is the id "d" followed by active 1: k's entry is still active after the failed
  // withdrawal, and no row for m was left behind.
  EXPECT_EQ(rows("SELECT id || active FROM daily_menu"), std::vector<std::string>{"d1"});
  EXPECT_EQ(status_of("m") + status_of("k"), "en_rupturedisponible");
  // Events must wait for a successful write; announcing a change that was rolled back would
  // mislead listeners.
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace zel

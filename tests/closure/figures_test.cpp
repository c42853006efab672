/*
 * Writes orders, lines, payments and expenses into a new database with SQL, then checks what
 * compute_day_figures returns for one date. The helpers of the fixture share nothing but the pool:
 * each takes a connection for its own call, so a figure can only come from rows already written to
 * the database. The tests cover which rows belong to a day, the JSON of a day without rows, the
 * cash formula and the ranking of dishes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/closure/records.hpp"
#include "common/ids.hpp"
#include "common/json_writer.hpp"
#include "db/open.hpp"
#include "support/temp_dir.hpp"

namespace zel::api {
namespace {

constexpr const char* kDay = "2025-03-14";

// Rows of several days written by SQL; the figures of kDay read back.
class DayFigures : public ::testing::Test {
 protected:
  // Takes raw text and may be given several statements at once, as the clearing step of the cash
  // test does.
  void sql(const std::string& text) {
    auto c = pool->acquire();
    c.db().exec(text);
  }
  // The order number is built from the id, "paid" giving "CMD-paid", so different ids are enough
  // to keep both columns distinct.
  void order(const std::string& id, const std::string& status, double total, double discount,
             const std::string& created_at) {
    auto c = pool->acquire();
    db::exec(c.db(),
             "INSERT INTO orders (id, order_number, source, status, total, discount_total, created_at, updated_at) "
             "VALUES (?, ?, 'caisse', ?, ?, ?, ?, ?)",
             id, "CMD-" + id, status, total, discount, created_at, created_at);
  }
  // The creation time is the text 't', which is no date: a line can be placed in a day only
  // through its order.
  void line(const std::string& order_id, const std::string& name, std::int64_t quantity,
            const std::string& status = "served") {
    auto c = pool->acquire();
    db::exec(c.db(),
             "INSERT INTO order_items (id, order_id, name_snapshot, price_snapshot, quantity, status, created_at) "
             "VALUES (?, ?, ?, 1, ?, ?, 't')",
             new_id(), order_id, name, quantity, status);
  }
  // A payment has a date of its own, so a test can pay an order on another day than the one it was
  // created on.
  void payment(const std::string& order_id, const std::string& method, double amount, const std::string& created_at,
               const std::string& status = "valide") {
    auto c = pool->acquire();
    db::exec(c.db(),
             "INSERT INTO payments (id, order_id, method, amount, status, created_at) VALUES (?, ?, ?, ?, ?, ?)",
             new_id(), order_id, method, amount, status, created_at);
  }
  void expense(double amount, const std::string& created_at) {
    auto c = pool->acquire();
    db::exec(c.db(), "INSERT INTO expenses (id, category, label, amount, created_at) VALUES (?, 'achats', 'x', ?, ?)",
             new_id(), amount, created_at);
  }
  // The opening amount is passed in by the caller and not read from a cash session, so no session
  // row is needed here.
  DaySummary figures(double opening = 0) {
    auto c = pool->acquire();
    return compute_day_figures(c.db(), kDay, opening);
  }

  // The folder must be declared before the pool: the pool is opened inside it, and members are
  // destroyed in reverse, so the fixture lets go of the pool before the folder.
  test::TempDir dir;
  std::shared_ptr<db::Pool> pool = db::open_database(dir.path());
};

TEST_F(DayFigures, EachFigureTakesTheRowsCreatedOnTheUtcDate) {
  // This is the only order that makes revenue. The served one below counts as an order but adds
  // none of its 3000, which gives 10000 for 2 orders.
  order("paid", "paid", 10000, 500, "2025-03-14T09:00:00+00:00");
  order("late", "served", 3000, 0, "2025-03-14T23:30:00+00:00");
  // A cancelled order is left out of the order count and the revenue, and its dishes are not
  // ranked, but its discount still counts: 500 + 200 = 700.
  order("cancelled", "cancelled", 2000, 200, "2025-03-14T12:00:00+00:00");
  // These two orders sit just outside the day, the last microsecond before it and the first
  // instant after it, so an error at either bound would change the figures.
  order("eve", "paid", 99999, 50, "2025-03-13T23:59:59.999999+00:00");
  order("next", "paid", 7777, 70, "2025-03-15T00:00:00+00:00");
  line("paid", "Pizza", 3);
  // A cancelled line in an order that stands is still ranked: Soupe is one of the three dishes
  // expected below.
  line("paid", "Soupe", 1, "cancelled");
  line("late", "Pizza", 2);
  line("late", "Salade", 1);
  line("cancelled", "Salade", 10);
  line("eve", "Pizza", 50);
  // The eve's order is paid today: its payment counts today, its total does not.
  payment("eve", "especes", 30000, "2025-03-14T08:00:00+00:00");
  // Of the four payments only two count: the 8000 is dropped for its status "annule" and the 500
  // for its date.
  payment("paid", "carte", 20000, "2025-03-14T09:30:00+00:00");
  payment("paid", "especes", 8000, "2025-03-14T09:31:00+00:00", "annule");
  payment("eve", "mobile_money", 500, "2025-03-13T23:00:00+00:00");
  expense(3000, "2025-03-14T10:00:00+00:00");
  expense(1000, "2025-03-14T18:00:00+00:00");
  expense(777, "2025-03-13T18:00:00+00:00");

  const auto day = figures(5000);
  EXPECT_EQ(day.total_revenue, 10000);
  EXPECT_EQ(day.total_orders, 2);
  EXPECT_EQ(day.payments_breakdown,
            (std::vector<std::pair<std::string, double>>{{"carte", 20000}, {"especes", 30000}}));
  EXPECT_EQ(day.expenses_total, 4000);
  EXPECT_EQ(day.discounts_total, 700);
  EXPECT_EQ(day.cancellations_total, 1);
  // Profit is revenue less expenses, 10000 - 4000. The 50000 received in payments plays no part.
  EXPECT_EQ(day.estimated_profit, 6000);
  // The float plus the cash payments less the expenses: 5000 + 30000 - 4000.
  EXPECT_EQ(day.cash_theoretical, 31000);
  EXPECT_EQ(day.opening_amount, 5000);
  ASSERT_EQ(day.top_dishes.size(), 3u);
  // Pizza adds up the lines of two orders, 3 + 2; the 50 of the eve's order stay out.
  EXPECT_EQ(day.top_dishes[0], (std::pair<std::string, std::int64_t>{"Pizza", 5}));
  // Soupe and Salade tie at 1, so the test fixes their quantities and that they differ, but not
  // which comes first.
  EXPECT_EQ(day.top_dishes[1].second, 1);
  EXPECT_EQ(day.top_dishes[2].second, 1);
  EXPECT_NE(day.top_dishes[1].first, day.top_dishes[2].first);
}

TEST_F(DayFigures, AnEmptyDayIsZerosAndEmptyLists) {
  // An order on the day before keeps the table from being empty, so the zeros must come from the
  // choice of date. In the JSON, amounts are written as 0.0 and counts as 0.
  order("eve", "paid", 100, 0, "2025-03-13T12:00:00+00:00");
  EXPECT_EQ(json_text(figures().to_json()),
            R"({"total_revenue":0.0,"total_orders":0,"payments_breakdown":[],"expenses_total":0.0,)"
            R"("discounts_total":0.0,"cancellations_total":0,"estimated_profit":0.0,"cash_theoretical":0.0,)"
            R"("opening_amount":0.0,"top_dishes":[]})");
}

TEST_F(DayFigures, TheTheoreticalCashIsTheCashTakenPlusTheFloatLessTheExpenses) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, double>> payments;
    double expenses;
    double opening;
    double cash;
  };
  // The last case shows that the result may go below zero: 1000 + 0 - 3000 = -2000, as mobile
  // money brings no cash.
  const std::vector<Case> cases = {
      {"float alone", {}, 0, 5000, 5000},
      {"change plays no part", {{"especes", 1500}}, 0, 0, 1500},
      {"other methods stay out", {{"carte", 900}, {"especes", 100}, {"virement", 50}}, 0, 0, 100},
      {"only mobile money, expenses above the float", {{"mobile_money", 8000}}, 3000, 1000, -2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one database, so the rows of the previous case must go first; otherwise its
    // amounts would be summed again and the id "o" would already be taken.
    sql("DELETE FROM payments; DELETE FROM expenses; DELETE FROM orders");
    order("o", "paid", 0, 0, "2025-03-14T09:00:00+00:00");
    for (const auto& [method, amount] : c.payments) payment("o", method, amount, "2025-03-14T09:00:00+00:00");
    if (c.expenses > 0) expense(c.expenses, "2025-03-14T09:00:00+00:00");
    EXPECT_EQ(figures(c.opening).cash_theoretical, c.cash);
  }
}

TEST_F(DayFigures, TheTopDishesAreTheFiveSoldMost) {
  order("o", "served", 0, 0, "2025-03-14T09:00:00+00:00");
  // Plat n is sold n times, which ranks Plat 7 first until the next line is added.
  for (int n = 1; n <= 7; ++n) line("o", "Plat " + std::to_string(n), n);
  // A second line takes Plat 1 from last to first, 1 + 8 = 9, so quantities must be summed by name
  // before the ranking is cut to five. Plat 2 and Plat 3 then fall out.
  line("o", "Plat 1", 8);
  const auto day = figures();
  std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"Plat 1", 9}, {"Plat 7", 7}, {"Plat 6", 6}, {"Plat 5", 5}, {"Plat 4", 4}};
  EXPECT_EQ(day.top_dishes, expected);
  // In JSON a dish is an array of two, name then quantity, not an object.
  EXPECT_EQ(json_text(day.to_json()["top_dishes"]),
            R"([["Plat 1",9],["Plat 7",7],["Plat 6",6],["Plat 5",5],["Plat 4",4]])");
}

}  // namespace
}  // namespace zel::api

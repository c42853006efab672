/*
 * Checks the supplier report served at /api/reports/suppliers: the content and order of its five
 * sections, the days window, the refusals and the cap on prices. The tests write purchases, lines
 * and payments as rows, so that dates, amounts and statuses are exact, then read the report over
 * HTTP and compare its JSON. They lean on the fixture's clock, since the window is counted back
 * from its now. Advancing that clock moves the window and can end a session, so a test that does
 * so must sign in again before its next call.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "suppliers/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

// Now is 2026-03-14T10:00:00Z: the default window starts on 2026-02-12 at 10:00.
class SupplierReport : public SupplierDesk {
 protected:
  // Reads gerant's headers at each call, so a test may replace gerant midway. A status other than
  // 200 is reported with the body, and parsing still goes on.
  json report(const std::string& query = "") {
    const auto r = get("/api/reports/suppliers" + query, gerant.headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json();
  }
};

std::string at(const std::string& date_time) { return date_time + "+00:00"; }

TEST_F(SupplierReport, EachSectionOnPreparedData) {
  const auto a = supplier("Boucherie", "viande");
  const auto b = supplier("Legumier", "legumes");
  const auto c = supplier("Ferme", "viande");
  const auto d = supplier("Brasserie", "boissons");
  // Deleted, yet the report must still list this supplier, with zeros.
  ASSERT_EQ(send("DELETE", "/api/suppliers/" + c, json::object(), gerant.headers).status, 200u);
  const auto beef = item({.name = "Boeuf"});

  // A: three purchases in the window, one 53 days old paid yesterday and once before the window.
  const auto a1 = purchase_row(a, at("2026-03-01T08:00:00"), 100, 100, "paye");
  // 20 paid with no payment row: by_supplier takes total_paid from the purchases, 100 + 20 + 0 =
  // 120, while payment_history adds up the payment rows.
  const auto a2 = purchase_row(a, at("2026-03-10T08:00:00"), 50, 20, "partiel");
  const auto a3 = purchase_row(a, at("2026-03-12T08:00:00"), 30, 0, "non_paye");
  const auto old = purchase_row(a, at("2026-01-20T08:00:00"), 200, 55, "partiel");
  line_row(a3, beef, "Boeuf", 12);
  line_row(a1, beef, "Boeuf", 11);
  // Without a stock item, this line must stay out of price_history.
  line_row(a1, std::nullopt, "Sac", 1);
  line_row(old, beef, "Boeuf", 9);
  payment_row(a1, 60, at("2026-03-01T09:00:00"));
  payment_row(a1, 40, at("2026-03-02T09:00:00"));
  payment_row(old, 5, at("2026-02-01T09:00:00"));
  payment_row(old, 50, at("2026-03-13T09:00:00"));
  // B: five purchases, one of them overpaid.
  for (int i = 1; i <= 4; ++i) purchase_row(b, at("2026-03-0" + std::to_string(i) + "T12:00:00"), 10, 0, "non_paye");
  const auto overpaid = purchase_row(b, at("2026-02-20T12:00:00"), 10, 15, "paye");
  payment_row(overpaid, 15, at("2026-02-28T23:30:00"));
  // D: only a cancelled purchase, with a stocked line and a payment.
  const auto cancelled = purchase_row(d, at("2026-03-05T12:00:00"), 999, 7, "annule");
  line_row(cancelled, beef, "Boeuf", 99);
  payment_row(cancelled, 7, at("2026-03-05T13:00:00"));

  const auto r = report();
  std::vector<std::string> keys;
  // Plain json sorts its keys; ordered_json keeps the order of the body, which is what is checked
  // here.
  const auto ordered = nlohmann::ordered_json::parse(get("/api/reports/suppliers", gerant.headers).body);
  for (const auto& entry : ordered.items()) {
    keys.push_back(entry.key());
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"by_supplier", "by_category", "total_debt", "price_history", "payment_history"}));

  const auto stats = [](const std::string& id, const std::string& name, int count, double total, double paid) {
    return json{{"supplier_id", id},
                {"supplier_name", name},
                {"purchase_count", count},
                {"total_amount", total},
                {"total_paid", paid}};
  };
  ASSERT_EQ(r["by_supplier"].size(), 4u);
  // B comes before A with 50 against 180: the order follows the number of purchases, 5 before 3,
  // not the amounts.
  EXPECT_EQ(r["by_supplier"][0], stats(b, "Legumier", 5, 50, 15));
  EXPECT_EQ(r["by_supplier"][1], stats(a, "Boucherie", 3, 180, 120));
  // These two tie at zero purchases, so they are sorted by name here rather than expected in a
  // given order.
  auto empty = json::array({r["by_supplier"][2], r["by_supplier"][3]});
  std::sort(empty.begin(), empty.end(),
            [](const json& x, const json& y) { return x["supplier_name"] < y["supplier_name"]; });
  EXPECT_EQ(empty, json::array({stats(d, "Brasserie", 0, 0, 0), stats(c, "Ferme", 0, 0, 0)}));

  auto categories = r["by_category"];
  std::sort(categories.begin(), categories.end(),
            [](const json& x, const json& y) { return x["category"] < y["category"]; });
  EXPECT_EQ(categories, json::parse(R"([{"category":"boissons","total_amount":0.0},
      {"category":"legumes","total_amount":50.0},{"category":"viande","total_amount":180.0}])"));

  // All time, the overpaid purchase and the cancelled one adding nothing: 30 + 30 + 145 + 40.
  EXPECT_EQ(r["total_debt"], 245);

  const auto price = [&](const std::string& date, double unit_price) {
    return json{{"stock_item_id", beef},
                {"item_name", "Boeuf"},
                {"purchase_date", at(date)},
                {"unit_price", unit_price},
                {"supplier_name", "Boucherie"}};
  };
  // Newest first. The price 9 lies before the window and 99 belongs to a cancelled purchase, which
  // leaves 12 and 11.
  EXPECT_EQ(r["price_history"], json::array({price("2026-03-12T08:00:00", 12), price("2026-03-01T08:00:00", 11)}));

  // Payments by their own date, cancelled purchases included, month first, then the larger sum.
  const auto paid = [](const std::string& id, const std::string& name, const std::string& month, double total) {
    return json{{"supplier_id", id}, {"supplier_name", name}, {"month", month}, {"total_paid", total}};
  };
  // A's March sum is 60 + 40 + 50 = 150: the 50 counts although its purchase dates from January,
  // and the 5 paid on 1 February falls before the window.
  EXPECT_EQ(r["payment_history"], json::array({paid(a, "Boucherie", "2026-03", 150), paid(d, "Brasserie", "2026-03", 7),
                                               paid(b, "Legumier", "2026-02", 15)}));
  EXPECT_EQ(count("activity_log"), 0);
}

TEST_F(SupplierReport, TheWindowFollowsDaysAndIsClamped) {
  const auto a = supplier("Boucherie", "viande");
  const auto beef = item({.name = "Boeuf"});
  // Exactly four days back, and one long ago; the debt counts both whatever the window.
  const auto recent = purchase_row(a, at("2026-03-10T10:00:00"), 10, 0, "non_paye");
  const auto ancient = purchase_row(a, at("1990-06-01T10:00:00"), 5, 0, "non_paye");
  line_row(recent, beef, "Boeuf", 2);
  line_row(ancient, beef, "Boeuf", 1);
  // This row leaves the purchase's amount_paid at 0, so the debt stays 10 + 5 = 15.
  payment_row(recent, 1, at("2026-03-10T10:00:00"));

  struct Case {
    std::string query;
    int purchases;
  };
  // The start of the window is included: four days back is the very instant of the recent
  // purchase, so 4 finds it and 3 does not. Zero and negative values put the start at now or later
  // and find nothing. 20000 days reach back to 1971, before the ancient purchase. The extreme
  // values must still give a report, not an error.
  const std::vector<Case> cases = {
      {"", 1},
      {"?days=30&other=x", 1},
      {"?days=%2B7", 1},
      {"?days=4", 1},
      {"?days=3", 0},
      {"?days=0", 0},
      {"?days=-5", 0},
      {"?days=20000", 2},
      {"?days=9223372036854775807", 2},
      {"?days=-9223372036854775808", 0},
      {"?days=3000000", 2},
      {"?days=-3000000", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto r = report(c.query);
    EXPECT_EQ(r["by_supplier"][0]["purchase_count"], c.purchases);
    EXPECT_EQ(r["by_category"][0]["total_amount"], c.purchases == 0 ? 0 : c.purchases == 1 ? 10 : 15);
    EXPECT_EQ(r["price_history"].size(), static_cast<std::size_t>(c.purchases));
    // The ancient purchase has no payment, so two purchases still give one month.
    EXPECT_EQ(r["payment_history"].size(), c.purchases == 0 ? 0u : 1u);
    EXPECT_EQ(r["total_debt"], 15);
  }
}

TEST_F(SupplierReport, DaysIsRefusedBeforeTheGuard) {
  struct Case {
    std::string query;
    std::string message;
  };
  // The limit is that of a signed 64-bit integer: 9223372036854775807 is accepted above, one more
  // is refused here. A repeated days is refused even when both values agree.
  const std::vector<Case> cases = {
      {"?days=", "days: invalid digit found in string"},
      {"?days=7.5", "days: invalid digit found in string"},
      {"?days=abc", "days: invalid digit found in string"},
      {"?days=-", "days: invalid digit found in string"},
      {"?days=+7", "days: invalid digit found in string"},  // "+" reads as a space
      {"?days=9223372036854775808", "days: number too large to fit in target type"},
      {"?days=7&days=7", "duplicate field `days`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Sent without a session: getting 400 here, and the unauthorized body once the query is valid,
    // shows that the query is read before the caller is checked.
    const auto r = get("/api/reports/suppliers" + c.query, {});
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, refused_query(c.message));
  }
  EXPECT_EQ(get("/api/reports/suppliers", {}).body, kUnauthorized);
  EXPECT_EQ(get("/api/reports/suppliers", staff_member("chef_service").headers).body, kForbidden);
}

TEST_F(SupplierReport, PricesAreCappedAtTheNewest200AndMonthsSplitAtMidnightUtc) {
  const auto a = supplier("Boucherie", "viande");
  const auto beef = item({.name = "Boeuf"});
  // 250 stocked purchases a minute apart from 2026-03-01T00:01.
  sql("INSERT INTO supplier_purchases (id, supplier_id, purchase_date, total_amount, amount_paid, status, created_at) "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
      "SELECT 'p' || i, ?, strftime('%Y-%m-%dT%H:%M:%S+00:00', '2026-03-01T00:00:00', '+' || i || ' minutes'), "
      "1, 0, 'non_paye', '' FROM n",
      a);
  sql("INSERT INTO supplier_purchase_items (id, purchase_id, stock_item_id, label, quantity, unit_price, subtotal) "
      "SELECT 'l' || id, id, ?, 'Boeuf', 1, 1, 1 FROM supplier_purchases",
      beef);
  const auto prices = report()["price_history"];
  ASSERT_EQ(prices.size(), 200u);
  // The newest is p250, 250 minutes or 4 h 10 past midnight. Keeping 200 leaves p51 as the oldest,
  // at 00:51.
  EXPECT_EQ(prices.front()["purchase_date"], at("2026-03-01T04:10:00"));
  EXPECT_EQ(prices.back()["purchase_date"], at("2026-03-01T00:51:00"));

  // The window now starts on 2026-03-03 at 10:00, after all the purchases, so the payments below
  // can only be found by their own dates.
  clock->advance(std::chrono::days(19));  // 2026-04-02
  payment_row("p1", 3, at("2026-03-31T23:30:00"));
  payment_row("p2", 4, at("2026-04-01T00:10:00"));
  gerant = staff_member("gerant");  // the earlier session has expired
  const auto payments = report()["payment_history"];
  ASSERT_EQ(payments.size(), 2u);
  EXPECT_EQ(payments[0]["month"], "2026-04");
  EXPECT_EQ(payments[0]["total_paid"], 4);
  EXPECT_EQ(payments[1]["month"], "2026-03");
  EXPECT_EQ(payments[1]["total_paid"], 3);
}

}  // namespace
}  // namespace zel::test

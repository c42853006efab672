/*
 * Checks the limits on amounts and quantities around the cash desk and the day's closure. Opening
 * floats and declared cash past one billion either way are refused with nothing stored. Quantities
 * already in the database past any sensible size must still let the preview, the profitability
 * report and the closure answer.
 */
#include <gtest/gtest.h>

#include "payments/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class ClosureBounds : public CashDesk {};

TEST_F(ClosureBounds, TheFloatAndTheDeclaredCashAreBounded) {
  // One unit past the upper limit, a negative well past the lower one, and a value near the top of
  // what a double holds.
  for (const double amount : {1e9 + 1, -1e10, 1e308}) {
    SCOPED_TRACE(amount);
    const auto opened = post("/api/cash-sessions/open", {{"opening_amount", amount}}, gerant.headers);
    EXPECT_EQ(opened.status, 400u);
    EXPECT_EQ(opened.json()["error"], "montant invalide");
    const auto closed = post("/api/day-closure/close", {{"cash_declared", amount}}, gerant.headers);
    EXPECT_EQ(closed.status, 400u);
    EXPECT_EQ(closed.json()["error"], "montant invalide");
  }
  EXPECT_EQ(count("cash_sessions"), 0);
  EXPECT_EQ(count("day_closures"), 0);
  // The limits themselves are accepted, at both ends.
  EXPECT_EQ(post("/api/cash-sessions/open", {{"opening_amount", -1e9}}, gerant.headers).status, 200u);
  EXPECT_EQ(post("/api/day-closure/close", {{"cash_declared", 1e9}}, gerant.headers).status, 200u);
}

// A line stored before quantities were bounded saturates the day's figures instead of failing them.
TEST_F(ClosureBounds, PortionsStoredPastTheBoundSaturateTheFigures) {
  sql("INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats'); "
      "INSERT INTO menu_items (id, category_id, name, price, status, created_at) VALUES ('d', 'cat', 'Riz', 10, "
      "'disponible', 't0')");
  const auto first = order(10);
  const auto second = order(10);
  // Written by SQL to bypass the checks of the API. Each quantity is the largest signed 64-bit
  // integer, so adding the two lines overflows unless the sum is capped.
  sql("INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, created_at) "
      "VALUES ('l1', ?, 'd', 'Riz', 10, 9223372036854775807, 't0'), "
      "('l2', ?, 'd', 'Riz', 10, 9223372036854775807, 't0')",
      first, second);
  const auto preview = client.get("/api/day-closure/preview", gerant.headers);
  ASSERT_EQ(preview.status, 200u) << preview.body;
  // The total for both lines equals that same maximum: it neither wrapped to a negative nor became
  // a floating-point number.
  EXPECT_NE(preview.body.find(R"(["Riz",9223372036854775807])"), std::string::npos) << preview.body;
  const auto report = client.get("/api/menu/profitability", gerant.headers);
  ASSERT_EQ(report.status, 200u) << report.body;
  EXPECT_NE(report.body.find(R"("quantity_sold":9223372036854775807)"), std::string::npos) << report.body;
  const auto closed = post("/api/day-closure/close", {{"cash_declared", 0}}, gerant.headers);
  EXPECT_EQ(closed.status, 200u) << closed.body;
}

}  // namespace
}  // namespace zel::test

/*
 * Fills orders, payments, expenses and closures around the edges of the local day and compares the
 * figures of /api/dashboard/overview with sums worked out by hand. The first test also pins the
 * exact bodies of three dashboards on an empty database. Money follows the date of the payment
 * while the order count follows the date of the order, so one order can enter the first figure and
 * not the second. get(path) hands back the JSON, get(path, headers) the whole response with its
 * status.
 */
#include <gtest/gtest.h>

#include "support/report_fixture.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::OrderRow;
using test::PaymentRow;

class DashboardOverview : public test::ReportFixture {};

// The only account besides the administrator is the delivery driver who asks.
TEST_F(DashboardOverview, EveryDashboardOnAnEmptyDatabase) {
  struct Case {
    const char* path;
    const char* body;
  };
  // The bodies are compared as text, which pins key order and number types as well: amounts and
  // rates read 0.0, counts read 0, and the average preparation time is null because there is
  // nothing to average.
  const std::vector<Case> cases = {
      {"/api/dashboard/overview",
       R"({"average_ticket":0.0,"cash_register_status":"aucune","daily_expenses":0.0,"daily_orders":0,)"
       R"("daily_revenue":0.0,"day_closure_status":"en_cours","estimated_profit":0.0,"payments_summary":[],)"
       R"("sales_by_channel":[],"sales_by_hour":[],"top_selling_items":[]})"},
      {"/api/dashboard/operations",
       R"({"active_orders":0,"active_staff":1,"active_table_services":0,"available_products":0,)"
       R"("available_tables":0,"average_preparation_time_minutes":null,"bill_requests":0,"counter_orders":0,)"
       R"("delivery_orders":0,"kiosk_queue":0,"late_orders":0,"occupied_tables":0,"orders_in_preparation":0,)"
       R"("pending_orders":0,"production_queue":0,"ready_for_service":0,"ready_orders":0,"station_workload":[],)"
       R"("table_occupancy_rate":0.0,"takeaway_orders":0,"today_reservations":0,"upcoming_reservations":[]})"},
      {"/api/dashboard/stock-alerts",
       R"({"critical_stock":[],"daily_consumption":0.0,"ingredient_shortages":[],"out_of_stock_items":[],)"
       R"("waste_summary":{"count":0,"estimated_cost":0.0}})"},
  };
  // The session of a driver is enough to read all three; a request with no headers gets 401.
  const auto livreur = test::new_staff_session(server.state(), "livreur");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto reply = get(c.path, livreur);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, c.body);
    const auto anonymous = get(c.path, {});
    EXPECT_EQ(anonymous.status, 401u);
    EXPECT_EQ(anonymous.body, R"({"error":"non autorise"})");
  }
}

// Today runs from 21:00 UTC of the day before; an order paid in two payments, one of yesterday
// paid today, a voided payment, a draft and a cancelled order.
TEST_F(DashboardOverview, TheDaysMoneyWithinTheLocalDayWindow) {
  add_order({.id = "today", .created_at = at(10min), .status = "paid"});
  add_order({.id = "yesterday", .created_at = at(-1h), .status = "paid", .channel = "telephone"});
  add_order({.id = "voided", .created_at = at(5min), .status = "served", .channel = "whatsapp"});
  add_order({.id = "draft", .created_at = at(0us), .status = "draft"});
  add_order({.id = "cancelled", .created_at = at(20min), .status = "cancelled"});
  add_order({.id = "tomorrow", .created_at = at(24h), .status = "sent"});
  // Revenue follows the payment's own time: 3000 + 2000 + 6000 = 11000. The 6000 falls on the
  // first instant of the day and counts although its order is of yesterday. The 700 a minute
  // earlier, the 400 at the first instant of tomorrow and the voided 9000 do not.
  add_payment({.order_id = "today", .amount = 3000, .created_at = at(15min)});
  add_payment({.order_id = "today", .amount = 2000, .created_at = at(1h + 5min), .method = "carte"});
  add_payment({.order_id = "yesterday", .amount = 6000, .created_at = at(0us), .method = "mobile_money"});
  add_payment({.order_id = "yesterday", .amount = 700, .created_at = at(-1min)});
  add_payment({.order_id = "voided", .amount = 9000, .created_at = at(20min), .status = "annule"});
  add_payment({.order_id = "yesterday", .amount = 400, .created_at = at(24h)});
  // 8000 + 4000 = 12000; the 500 spent one microsecond before midnight stays out. The profit is
  // then 11000 - 12000 = -1000, so it may go below zero.
  sql("INSERT INTO expenses (id, category, label, amount, created_at) VALUES "
      "('e1', 'achat', 'gaz', 8000, ?), ('e2', 'achat', 'eau', 4000, ?), ('e3', 'achat', 'hier', 500, ?)",
      at(2h), at(23h), at(-1us));

  const auto overview = get("/api/dashboard/overview");
  EXPECT_EQ(overview["daily_revenue"], 11000.0);
  // 11000 divided by the two orders that received a payment today, not by the three payments nor
  // by the three orders of daily_orders.
  EXPECT_EQ(overview["average_ticket"], 5500.0);
  EXPECT_EQ(overview["daily_orders"], 3);  // today, voided and the draft
  EXPECT_EQ(overview["daily_expenses"], 12000.0);
  EXPECT_EQ(overview["estimated_profit"], -1000.0);
  // Largest amount first. The voided payment adds nothing to especes, which stays at 3000.
  EXPECT_EQ(overview["payments_summary"].dump(),
            R"([{"amount":6000.0,"method":"mobile_money"},{"amount":3000.0,"method":"especes"},)"
            R"({"amount":2000.0,"method":"carte"}])");
  // Hours are local: 00 joins the 3000 and the 6000, paid at 21:15 and 21:00 UTC, and 01 holds the
  // card payment of 22:05 UTC.
  EXPECT_EQ(overview["sales_by_hour"].dump(), R"([{"hour":"00","revenue":9000.0},{"hour":"01","revenue":2000.0}])");
  // The order paid in two parts counts once, with 5000. whatsapp is missing because the one
  // payment of its order was voided.
  EXPECT_EQ(
      overview["sales_by_channel"].dump(),
      R"([{"channel":"telephone","count":1,"revenue":6000.0},{"channel":"sur_place","count":1,"revenue":5000.0}])");
}

TEST_F(DashboardOverview, OnlyVoidedPaymentsMakeNoPaidOrder) {
  // The order still counts for the day, but without a valid payment there is nothing to divide by:
  // the average has to come out as 0.0, and the summary as an empty array rather than a line with
  // amount 0.
  add_order({.id = "o", .created_at = at(1h), .status = "served"});
  add_payment({.order_id = "o", .amount = 900, .created_at = at(2h), .status = "annule"});
  const auto overview = get("/api/dashboard/overview");
  EXPECT_EQ(overview["daily_orders"], 1);
  EXPECT_EQ(overview["daily_revenue"], 0.0);
  EXPECT_EQ(overview["average_ticket"], 0.0);
  EXPECT_EQ(overview["payments_summary"], json::array());
}

TEST_F(DashboardOverview, TheFiveBestSellersOfTodaysLiveOrders) {
  // Quantities are added by name over today's orders that are not cancelled, drafts included:
  // Bissap reaches 2 + 1 = 3 and passes Pastels. Fataya would lead with 21 if its cancelled line
  // counted; with 1 it is sixth and drops off. Accras has the largest quantities, but in a
  // cancelled order and in one of yesterday.
  add_order({.id = "live", .created_at = at(1h), .status = "sent"});
  add_order({.id = "draft", .created_at = at(2h), .status = "draft"});
  add_order({.id = "cancelled", .created_at = at(2h), .status = "cancelled"});
  add_order({.id = "yesterday", .created_at = at(-1min), .status = "paid"});
  add_line("live", "Mafe", 6);
  add_line("live", "Yassa", 5);
  add_line("draft", "Thieb", 4);
  add_line("live", "Pastels", 2);
  add_line("live", "Bissap", 2);
  add_line("draft", "Bissap", 1);
  add_line("live", "Fataya", 1);
  add_line("live", "Fataya", 20, "cancelled");
  add_line("cancelled", "Accras", 50, "served");
  add_line("yesterday", "Accras", 50, "served");
  EXPECT_EQ(get("/api/dashboard/overview")["top_selling_items"].dump(),
            R"([{"name":"Mafe","qty":6},{"name":"Yassa","qty":5},{"name":"Thieb","qty":4},)"
            R"({"name":"Bissap","qty":3},{"name":"Pastels","qty":2}])");
}

TEST_F(DashboardOverview, CashSessionAndDayClosureFlags) {
  struct Case {
    const char* name;
    std::string rows;
    const char* cash;
    const char* closure;
  };
  // A closed cash session reads the same as none at all, and a closure of the day before leaves
  // today open.
  const std::vector<Case> cases = {
      {"nothing", "", "aucune", "en_cours"},
      {"closed session only", "INSERT INTO cash_sessions (id, opened_at, status) VALUES ('c1', 't', 'fermee')",
       "aucune", "en_cours"},
      {"open session", "INSERT INTO cash_sessions (id, opened_at, status) VALUES ('c1', 't', 'ouverte')", "ouverte",
       "en_cours"},
      {"yesterday closed", "INSERT INTO day_closures (id, closure_date, closed_at) VALUES ('d1', '2026-03-06', 't')",
       "aucune", "en_cours"},
      // Today is 2026-03-07 locally while UTC is still on the 6th.
      {"today closed", "INSERT INTO day_closures (id, closure_date, closed_at) VALUES ('d1', '2026-03-07', 't')",
       "aucune", "cloturee"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the ids c1 and d1, so both tables are emptied first.
    sql("DELETE FROM day_closures; DELETE FROM cash_sessions");
    if (!c.rows.empty()) sql(c.rows);
    const auto overview = get("/api/dashboard/overview");
    EXPECT_EQ(overview["cash_register_status"], c.cash);
    EXPECT_EQ(overview["day_closure_status"], c.closure);
  }
}

TEST_F(DashboardOverview, APaymentTimeSqliteCannotReadFailsTheOverview) {
  add_order({.id = "o", .created_at = at(1h)});
  // The first eleven characters are the date and the T, which gives 2026-03-06Txx. As text this
  // still sorts between the limits of the day, 2026-03-06T21 and 2026-03-07T21, yet it holds no
  // hour to group by. The request is expected to fail as a whole rather than answer with figures
  // that quietly miss a payment.
  add_payment({.order_id = "o", .amount = 10, .created_at = at(1h).substr(0, 11) + "xx"});
  EXPECT_EQ(get("/api/dashboard/overview", admin).status, 500u);
}

}  // namespace
}  // namespace zel

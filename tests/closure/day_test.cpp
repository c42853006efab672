/*
 * Checks the day's closure through the HTTP API: the preview of the figures, the closure that
 * stores them, and the history. Payments and expenses are inserted directly and stamped by the
 * test clock, so advancing it decides which date they and a closure belong to. A closure stores
 * the figures, closes the open cash session if there is one, and logs the act. A date can be
 * closed once, and a failed attempt must leave the session, the history and the log as they were.
 */
#include <gtest/gtest.h>

#include "payments/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class DayClosure : public CashDesk {
 protected:
  void payment(const std::string& method, double amount) {
    auto connection = server.state().pool->acquire();
    // Each payment brings its own paid order of the same amount, so the day's order count rises by
    // one per call.
    db::exec(connection.db(), "INSERT INTO payments (id, order_id, method, amount, created_at) VALUES (?, ?, ?, ?, ?)",
             new_id(), order(amount, "paid"), method, amount, now_rfc3339(*clock));
  }
  void expense(double amount) {
    auto connection = server.state().pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO expenses (id, category, label, amount, created_at) VALUES (?, 'achats', 'x', ?, ?)", new_id(),
             amount, now_rfc3339(*clock));
  }
  json open_session(double amount) {
    return post("/api/cash-sessions/open", {{"opening_amount", amount}}, gerant.headers).json();
  }
  HttpResponse close(const json& body, const HeaderList& headers) {
    return post("/api/day-closure/close", body, headers);
  }
  json preview() { return client.get("/api/day-closure/preview", gerant.headers).json(); }
};

TEST_F(DayClosure, ThePreviewShowsTheDayWithTheOpenSessionsFloat) {
  const auto empty = preview();
  EXPECT_EQ(empty["opening_amount"], 0.0);
  EXPECT_EQ(empty["payments_breakdown"], json::array());

  open_session(5000);
  payment("especes", 30000);
  payment("carte", 20000);
  expense(4000);
  const auto r = client.get("/api/day-closure/preview", admin.headers);
  ASSERT_EQ(r.status, 200u);
  // Only cash counts towards the drawer: 5000 float + 30000 especes - 4000 expenses = 31000. The
  // profit takes both methods, 50000 - 4000 = 46000, and leaves the float out.
  EXPECT_EQ(r.body, R"({"total_revenue":50000.0,"total_orders":2,)"
                    R"("payments_breakdown":[["carte",20000.0],["especes",30000.0]],"expenses_total":4000.0,)"
                    R"("discounts_total":0.0,"cancellations_total":0,"estimated_profit":46000.0,)"
                    R"("cash_theoretical":31000.0,"opening_amount":5000.0,"top_dishes":[]})");

  // A second open session, opened later, gives the float that the closure would use.
  sql("INSERT INTO cash_sessions (id, opened_at, opening_amount) VALUES ('later', '2026-03-14T11:00:00+00:00', 700)");
  EXPECT_EQ(preview()["opening_amount"], 700.0);

  EXPECT_EQ(client.get("/api/day-closure/preview", caissier.headers).status, 403u);
  EXPECT_EQ(client.get("/api/day-closure/preview").status, 401u);
  // Looking at the preview, allowed or refused, writes nothing to the activity log.
  EXPECT_EQ(count("activity_log"), 0);
}

TEST_F(DayClosure, TheClosureKeepsTheFiguresAndClosesTheSession) {
  const auto session = open_session(5000);
  payment("especes", 30000);
  expense(4000);
  // Separates the closing time from the opening and the payment, so closed_at has to come from the
  // clock at the closure.
  clock->advance(std::chrono::hours(3));
  const auto r = close({{"cash_declared", 30500}}, gerant.headers);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto closure = r.json();
  // The difference is declared minus theoretical, 30500 - 31000 = -500, so a shortage is negative.
  // The breakdown is stored as text holding JSON, hence the escaped quotes. Comparing the whole
  // body also fixes the order of the keys.
  EXPECT_EQ(r.body, R"({"id":")" + closure["id"].get<std::string>() + R"(","cash_session_id":")" +
                        session["id"].get<std::string>() +
                        R"(","closure_date":"2026-03-14","total_revenue":30000.0,"total_orders":1,)"
                        R"("payments_breakdown_json":"[[\"especes\",30000.0]]","expenses_total":4000.0,)"
                        R"("estimated_profit":26000.0,"discounts_total":0.0,"cancellations_total":0,)"
                        R"("losses_total":0.0,"cash_theoretical":31000.0,"cash_declared":30500.0,"cash_diff":-500.0,)"
                        R"("closed_by_user_id":")" +
                        gerant.id + R"(","closed_at":"2026-03-14T13:00:00+00:00","locked":1})");

  const auto closed = client.get("/api/cash-sessions/current", gerant.headers);
  EXPECT_EQ(closed.body, "null");
  // The session row takes the same time, person and amounts as the closure, so the two records can
  // be matched.
  EXPECT_EQ(sql_text("SELECT status || ' ' || closed_by_user_id || ' ' || closed_at || ' ' || closing_amount_declared "
                     "|| ' ' || closing_amount_theoretical FROM cash_sessions"),
            "fermee " + gerant.id + " 2026-03-14T13:00:00+00:00 30500.0 31000.0");
  EXPECT_EQ(sql_text("SELECT action || ' ' || module || ' ' || detail || ' ' || user_id FROM activity_log"),
            "day.closed cloture 2026-03-14 " + gerant.id);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(DayClosure, WithoutASessionOrPaymentsTheClosureStandsAlone) {
  const auto r = close({{"cash_declared", 0}}, admin.headers);
  ASSERT_EQ(r.status, 200u);
  const auto closure = r.json();
  EXPECT_EQ(closure["cash_session_id"], nullptr);
  EXPECT_EQ(closure["payments_breakdown_json"], "[]");
  // With no float, payments or expenses the theoretical cash is zero, and declaring zero leaves no
  // difference.
  EXPECT_EQ(closure["cash_diff"], 0.0);
  EXPECT_EQ(count("cash_sessions"), 0);
}

TEST_F(DayClosure, RefusalsComeFromTheBodyFirstThenTheRole) {
  auto cashier = staff_member("caissier");
  // The permission is granted explicitly, yet the cashier still gets 403 below: the role decides
  // here, not the override.
  override_permission(cashier.id, "day.close", true);
  struct Case {
    std::string name;
    std::string body;
    HeaderList headers;
    unsigned status;
  };
  // The first case lacks both the amount and a token and expects 422, which shows that the body is
  // checked before the sign-in.
  const std::vector<Case> cases = {
      {"missing amount", "{}", {}, 422},
      {"null amount", R"({"cash_declared":null})", gerant.headers, 422},
      {"no token", R"({"cash_declared":1})", {}, 401},
      {"caissier granted day.close", R"({"cash_declared":1})", cashier.headers, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client.send_json("POST", "/api/day-closure/close", c.body, c.headers).status, c.status);
  }
  EXPECT_EQ(client.get("/api/day-closure/history", cashier.headers).status, 403u);
  EXPECT_EQ(count("day_closures"), 0);
}

TEST_F(DayClosure, ADateIsClosedOnceAndASecondClosureChangesNothing) {
  open_session(100);
  const auto first = close({{"cash_declared", 100}}, gerant.headers);
  ASSERT_EQ(first.status, 200u);
  // A session can still be opened on a date that is already closed. It gives the second closure
  // something it could wrongly close.
  const auto reopened = open_session(200);
  clock->advance(std::chrono::hours(1));

  const auto second = close({{"cash_declared", 999}}, admin.headers);
  EXPECT_EQ(second.status, 500u);
  // The refusal comes from the unique constraint on the date, whose message reaches the client;
  // 2067 is SQLite's extended code for it.
  EXPECT_EQ(second.json()["error"],
            "error returned from database: (code: 2067) UNIQUE constraint failed: day_closures.closure_date");
  // The reopened session is unchanged although its closure was attempted, so nothing of the failed
  // request was kept.
  EXPECT_EQ(client.get("/api/cash-sessions/current", gerant.headers).json(), reopened);
  EXPECT_EQ(client.get("/api/day-closure/history", gerant.headers).json(), json::array({first.json()}));
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log WHERE action = 'day.closed'"), "1");

  // The next UTC date closes the session left open.
  clock->advance(std::chrono::hours(14));
  renew(admin);
  const auto next = close({{"cash_declared", 200}}, admin.headers);
  ASSERT_EQ(next.status, 200u);
  // The clock started at 10:00 and has moved 1 + 14 hours, which makes it 01:00 on the 15th.
  EXPECT_EQ(next.json()["closure_date"], "2026-03-15");
  EXPECT_EQ(next.json()["cash_session_id"], reopened["id"]);
}

TEST_F(DayClosure, OfSimultaneousClosuresOneIsStored) {
  open_session(100);
  // Each request declares a different amount, its index, so the stored amount tells which one won.
  const auto replies = at_once(5, [&](HttpClient& c, int i) {
    return c.send_json("POST", "/api/day-closure/close", json{{"cash_declared", i}}, gerant.headers);
  });
  int stored = 0;
  for (const auto& r : replies) {
    if (r.status == 200) {
      ++stored;
      EXPECT_EQ(r.json()["cash_session_id"], sql_text("SELECT id FROM cash_sessions"));
    } else {
      // The losers meet the unique date and fail like the second closure above.
      EXPECT_EQ(r.status, 500u);
    }
  }
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(count("day_closures"), 1);
  // The session's declared amount has to equal the closure's. A mismatch would mean that a losing
  // request had changed the session.
  EXPECT_EQ(sql_text("SELECT closing_amount_declared = (SELECT cash_declared FROM day_closures) FROM cash_sessions"),
            "1");
}

TEST_F(DayClosure, TheHistoryHoldsThe60LatestClosures) {
  EXPECT_EQ(client.get("/api/day-closure/history", admin.headers).body, "[]");
  // Makes 61 closures on consecutive days, one more than the history returns, with ids rising
  // along with the dates.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 61) "
      "INSERT INTO day_closures (id, closure_date, closed_at) "
      "SELECT 'c' || i, date('2025-01-01', '+' || i || ' days'), date('2025-01-01', '+' || i || ' days') || "
      "'T22:00:00+00:00' FROM n");
  const auto list = client.get("/api/day-closure/history", admin.headers).json();
  ASSERT_EQ(list.size(), 60u);
  EXPECT_EQ(list[0]["id"], "c61");
  // Newest first, c61 down to c2 makes 60 entries; c1, the oldest, falls off.
  EXPECT_EQ(list[59]["id"], "c2");
  // The insert left these columns out, so the values are the defaults of the table as the history
  // returns them.
  EXPECT_EQ(list[0]["losses_total"], 0.0);
  EXPECT_EQ(list[0]["locked"], 1);
  EXPECT_EQ(list[0]["payments_breakdown_json"], nullptr);
}

}  // namespace
}  // namespace zel::test

/*
 * Drives the cash session routes over HTTP: opening a session, reading the current one, and
 * closing it through the day closure. The fixture adds two short calls to CashDesk, whose client,
 * staff, clock and database checks the tests use. Together they hold one rule: at most one session
 * is open, a further opening answers that session unchanged, and only after a closure does an
 * opening create another.
 */
#include <gtest/gtest.h>

#include "payments/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class CashSessions : public CashDesk {
 protected:
  HttpResponse open(const std::string& body, const HeaderList& headers) {
    return client.send_json("POST", "/api/cash-sessions/open", body, headers);
  }
  HttpResponse current(const HeaderList& headers) { return client.get("/api/cash-sessions/current", headers); }
};

TEST_F(CashSessions, TheFirstOpeningCreatesTheSessionAndLaterOnesAnswerIt) {
  auto serveur = staff_member("serveur");
  // Having no open session is an ordinary answer, status 200 with the JSON text null, and not an
  // error status.
  const auto none = current(serveur.headers);
  EXPECT_EQ(none.status, 200u);
  EXPECT_EQ(none.body, "null");

  const auto first = open("{}", gerant.headers);
  ASSERT_EQ(first.status, 200u) << first.body;
  const auto session = first.json();
  // The body is compared as text, which also fixes the order of the keys and the null closing
  // fields. Only the session id is taken from the reply. The request gave no amount, hence 0.0.
  EXPECT_EQ(first.body, R"({"id":")" + session["id"].get<std::string>() + R"(","opened_by_user_id":")" + gerant.id +
                            R"(","opened_at":"2026-03-14T10:00:00+00:00","closed_by_user_id":null,)"
                            R"("closed_at":null,"opening_amount":0.0,"closing_amount_declared":null,)"
                            R"("closing_amount_theoretical":null,"status":"ouverte"})");

  // Days later, another amount, another manager: the same session, unchanged.
  clock->advance(std::chrono::hours(50));
  // The clock has just moved 50 hours, so both callers are renewed before their headers are used
  // again.
  renew(admin);
  renew(serveur);
  EXPECT_EQ(open(R"({"opening_amount":15000})", admin.headers).body, first.body);
  EXPECT_EQ(current(serveur.headers).body, first.body);
  EXPECT_EQ(count("cash_sessions"), 1);
  // Neither the opening that created the session nor the repeated one writes to the activity log
  // or sends an event.
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(CashSessions, AnyAmountIsStoredAsSent) {
  for (double amount : {-250.5, 0.0, 5000.0}) {
    SCOPED_TRACE(amount);
    // Without this the session of the previous amount would still be open, and the opening would
    // answer it with its old amount.
    sql("DELETE FROM cash_sessions");
    const auto r = open(json{{"opening_amount", amount}}.dump(), admin.headers);
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.json()["opening_amount"], amount);
  }
}

TEST_F(CashSessions, RefusalsComeFromTheBodyFirstThenTheCaller) {
  struct Case {
    std::string name;
    std::string body;
    HeaderList headers;
    unsigned status;
  };
  // The second case shows the order of the checks: with both a bad amount and no token the answer
  // is 422, not 401. A repeated key is refused too, rather than one of its values being picked.
  const std::vector<Case> cases = {
      {"no body", "", gerant.headers, 400},
      {"null amount without a token", R"({"opening_amount":null})", {}, 422},
      {"text amount", R"({"opening_amount":"5000"})", gerant.headers, 422},
      {"amount twice", R"({"opening_amount":1,"opening_amount":2})", gerant.headers, 422},
      {"no token", "{}", {}, 401},
      {"serveur", "{}", staff_member("serveur").headers, 403},
      {"caissier", "{}", caissier.headers, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open(c.body, c.headers).status, c.status);
  }
  EXPECT_EQ(current({}).status, 401u);
  EXPECT_EQ(count("cash_sessions"), 0);
}

TEST_F(CashSessions, SimultaneousOpeningsLeaveOneOpenSession) {
  // Every request sends a different amount, so equal bodies mean that all of them were answered
  // from the one stored session and none from its own request.
  const auto replies = at_once(6, [&](HttpClient& c, int i) {
    return c.send_json("POST", "/api/cash-sessions/open", json{{"opening_amount", 1000 * i}}.dump(), admin.headers);
  });
  for (const auto& r : replies) EXPECT_EQ(r.body, replies[0].body);
  EXPECT_EQ(count("cash_sessions"), 1);
}

TEST_F(CashSessions, AfterTheClosureTheNextOpeningIsANewSession) {
  const auto first = open(R"({"opening_amount":5000})", gerant.headers).json();
  // The closure is asserted because the rest depends on it: with the first session still open, the
  // next opening would return that same id.
  ASSERT_EQ(post("/api/day-closure/close", {{"cash_declared", 5000}}, gerant.headers).status, 200u);
  EXPECT_EQ(current(caissier.headers).body, "null");
  const auto next = open("{}", gerant.headers).json();
  EXPECT_NE(next["id"], first["id"]);
  EXPECT_EQ(next["status"], "ouverte");
  // A caissier may read the current session, though opening one is refused to that role.
  EXPECT_EQ(current(caissier.headers).json(), next);
}

}  // namespace
}  // namespace zel::test

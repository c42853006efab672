/*
 * Checks the fraud report by writing orders, cancellations, free payments, losses and PIN state
 * straight into the database and then reading the report over HTTP. Rows are dated back from the
 * fixture's clock, which lets the tests place them exactly on the edge of a period. The helpers
 * draw their row ids from one shared counter, so they can be mixed in any order within a test. The
 * tests cover access, the figures, the threshold of each flag, the days parameter and the order of
 * the lines.
 */
#include <gtest/gtest.h>

#include "support/report_fixture.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::OrderRow;
using test::PaymentRow;

// The texts as the report words them, declared in the order in which a line lists them; the "all
// four" case relies on that order.
constexpr const char* kAfterServe = "Annulation apres service/paiement";
constexpr const char* kRate = "Taux d'annulation eleve (>20%)";
constexpr const char* kFree = "Paiements 'offert' frequents";
constexpr const char* kLogins = "Tentatives de connexion suspectes";

class FraudReport : public test::ReportFixture {
 protected:
  std::string staff(const std::string& name, const std::string& role = "serveur", bool active = true) {
    return test::add_staff(server.state(), {.name = name, .role = role, .active = active});
  }
  // Microsecond ages matter: one test places orders a single microsecond outside the window.
  std::string ago(std::chrono::microseconds age) { return to_rfc3339(clock->now() - age); }
  // Adds orders that name the user as server, which is what orders_handled counts.
  void handled(const std::string& user, int count, std::chrono::microseconds age = 1h) {
    for (int i = 0; i < count; ++i) {
      add_order({.id = "o" + std::to_string(++rows_), .created_at = ago(age), .server_id = user});
    }
  }
  // A cancellation of an order of its own, from that status, with that reason ("NULL": none).
  void cancellation(const std::string& user, const std::string& from = "sent", const std::string& reason = "NULL",
                    std::chrono::microseconds age = 1h) {
    // The order is not given to the user, so a cancellation does not raise orders_handled: ten
    // handled orders and four cancellations still report ten.
    const auto order = "c" + std::to_string(++rows_);
    add_order({.id = order, .created_at = ago(age), .status = "cancelled"});
    // The reason is pasted into the SQL text, so callers pass NULL or a literal with its own
    // single quotes. The other values are bound. The order's id also serves as the id of the
    // history row.
    sql("INSERT INTO order_status_history (id, order_id, from_status, to_status, changed_by_user_id, reason, "
        "created_at) VALUES (?, ?, ?, 'cancelled', ?, " +
            reason + ", ?)",
        order, order, from, user, ago(age));
  }
  void free_payment(const std::string& user, double amount, const std::string& status = "valide",
                    std::chrono::microseconds age = 1h) {
    const auto order = "f" + std::to_string(++rows_);
    add_order({.id = order, .created_at = ago(age), .status = "paid"});
    // The method "offert" is what makes this payment count as a free one.
    add_payment({.order_id = order,
                 .amount = amount,
                 .created_at = ago(age),
                 .method = "offert",
                 .status = status,
                 .user_id = user});
  }
  void loss(const std::string& user, double cost, std::chrono::microseconds age = 1h) {
    sql("INSERT INTO loss_records (id, loss_type, label, estimated_cost, created_by_user_id, created_at) VALUES ('l" +
            std::to_string(++rows_) + "', 'casse', 'x', ?, ?, ?)",
        cost, user, ago(age));
  }
  // The lock is pasted in as SQL too: pass NULL or a quoted literal, as the boundary cases do.
  void pin_state(const std::string& user, int misses, const std::string& locked_until) {
    sql("UPDATE users SET failed_pin_attempts = ?, locked_until = " + locked_until + " WHERE id = ?", misses, user);
  }
  json report(const std::string& query = "") { return get("/api/fraud/report" + query); }

 private:
  // Never reset within a test, so ids stay distinct even after the boundary test empties the
  // tables.
  int rows_ = 0;
};

TEST_F(FraudReport, WhoMayReadIt) {
  struct Case {
    const char* role;
    unsigned status;
  };
  const std::vector<Case> cases = {{"admin", 200},    {"gerant", 200},       {"chef_service", 200}, {"serveur", 403},
                                   {"caissier", 403}, {"chef_cuisine", 403}, {"livreur", 403}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(get("/api/fraud/report", test::new_staff_session(server.state(), c.role)).status, c.status);
  }
  // An empty session gives 401, while a known role without the right gives 403.
  EXPECT_EQ(get("/api/fraud/report", {}).status, 401u);
}

// The fixture's administrator gets no line, and the reply is then an empty array rather than null.
TEST_F(FraudReport, OnlyAnAdministratorGivesAnEmptyReport) { EXPECT_EQ(report(), json::array()); }

// Awa has four cancellations, but the two merges are left out. That leaves 2 of 10, exactly 20%,
// so no rate flag, and one of the two came after serving. Other has 1 of 3, about 33%, and
// bill_requested counts as after serving, so that line carries two flags and comes first.
TEST_F(FraudReport, TheFiguresOfOneStaffMember) {
  const auto awa = staff("Awa");
  const auto other = staff("Other");
  handled(awa, 10);
  handled(other, 3);
  cancellation(awa);                                         // no reason
  cancellation(awa, "served", "'client parti'");             // after serving
  cancellation(awa, "sent", "'Fusionnee avec CMD-000002'");  // a merge
  cancellation(awa, "paid", "'fusionnee AVEC CMD-000003'");  // a merge, whatever the case
  cancellation(other, "bill_requested");
  free_payment(awa, 1500);
  // A cancelled free payment still counts: 1500 + 500 gives the total of 2000 over two payments.
  free_payment(awa, 500, "annule");
  free_payment(other, 9000);
  loss(awa, 200.25);
  // A loss that cost nothing still counts as a record, hence two losses for 200.25.
  loss(awa, 0);
  pin_state(awa, 1, "NULL");
  // Compares the raw text, so field order and number format, such as 9000.0, are checked as well.
  EXPECT_EQ(get("/api/fraud/report", admin).body,
            R"([{"user_id":")" + other +
                R"(","name":"Other","role":"serveur","orders_handled":3,"cancellations":1,)"
                R"("cancellations_after_serve":1,"free_payments_count":1,"free_payments_total":9000.0,)"
                R"("losses_recorded":0,"losses_cost":0.0,"failed_pin_attempts":0,"account_locked":false,)"
                R"x("risk_flags":["Annulation apres service/paiement","Taux d'annulation eleve (>20%)"]},)x"
                R"({"user_id":")" +
                awa +
                R"(","name":"Awa","role":"serveur","orders_handled":10,"cancellations":2,)"
                R"("cancellations_after_serve":1,"free_payments_count":2,"free_payments_total":2000.0,)"
                R"("losses_recorded":2,"losses_cost":200.25,"failed_pin_attempts":1,"account_locked":false,)"
                R"("risk_flags":["Annulation apres service/paiement"]}])");
}

TEST_F(FraudReport, EachFlagAtItsBoundary) {
  struct Case {
    const char* name;
    int orders;
    int cancellations;
    int free_payments;
    int misses;
    std::string locked_until;
    std::vector<std::string> flags;
  };
  const auto now = clock->now();
  // Pairs on both sides of each limit: 2 of 10 is not above a fifth but 3 of 10 is, and free
  // payments and misses flag from three. Without orders there is no rate to exceed. A lock ending
  // exactly now is over, and an unreadable one counts as no lock.
  const std::vector<Case> cases = {
      {"nothing", 0, 0, 0, 0, "NULL", {}},
      {"rate of exactly a fifth", 10, 2, 0, 0, "NULL", {}},
      {"rate above a fifth", 10, 3, 0, 0, "NULL", {kRate}},
      {"cancellations without orders", 0, 4, 0, 0, "NULL", {}},
      {"two free payments", 0, 0, 2, 0, "NULL", {}},
      {"three free payments", 0, 0, 3, 0, "NULL", {kFree}},
      {"two misses", 0, 0, 0, 2, "NULL", {}},
      {"three misses", 0, 0, 0, 3, "NULL", {kLogins}},
      {"locked a minute more", 0, 0, 0, 0, "'" + to_rfc3339(now + 1min) + "'", {kLogins}},
      {"lock over a minute ago", 0, 0, 0, 0, "'" + to_rfc3339(now - 1min) + "'", {}},
      {"lock ending now", 0, 0, 0, 0, "'" + to_rfc3339(now) + "'", {}},
      {"unreadable lock", 0, 0, 0, 0, "'demain'", {}},
      {"all four", 1, 1, 3, 5, "NULL", {kAfterServe, kRate, kFree, kLogins}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case, rows that refer to orders and users first. With one staff member
    // left in the report, its first line is theirs.
    sql("DELETE FROM loss_records; DELETE FROM payments; DELETE FROM order_status_history; DELETE FROM orders; "
        "DELETE FROM users WHERE role <> 'admin'");
    const auto user = staff("Awa");
    handled(user, c.orders);
    // Only the "all four" case expects the after-serving flag, so the number of flags tells which
    // status to cancel from.
    const bool after_serve = c.flags.size() == 4;
    for (int i = 0; i < c.cancellations; ++i) cancellation(user, after_serve ? "served" : "sent");
    for (int i = 0; i < c.free_payments; ++i) free_payment(user, 1);
    pin_state(user, c.misses, c.locked_until);
    const auto line = report()[0];
    EXPECT_EQ(line["risk_flags"], json(c.flags));
    // Misses alone raise the login flag without locking the account. The name is made a
    // std::string because comparing two char pointers would compare addresses.
    EXPECT_EQ(line["account_locked"], c.name == std::string("locked a minute more"));
  }
}

// The order counts are powers of two, so a total tells which groups were included: 9 is 1 + 8, the
// orders of 5 days ago and those exactly at the start of the week.
TEST_F(FraudReport, DaysFormsAndTheWindowStart) {
  const auto awa = staff("Awa");
  pin_state(awa, 4, "NULL");
  handled(awa, 1, 5 * 24h);
  handled(awa, 2, 20 * 24h);
  handled(awa, 4, 60 * 24h);
  handled(awa, 8, 7 * 24h);         // exactly at the start of a week's window
  handled(awa, 16, 7 * 24h + 1us);  // just before it
  struct Case {
    const char* query;
    int orders;
  };
  // Without a usable number the default window applies, which takes in 20 days but not 60: 1 + 2 +
  // 8 + 16 = 27. An encoded plus sign before digits is accepted, an encoded space is not. Numbers
  // too large for a window, or beyond 64 bits, also fall back to the default, while -1 is used as
  // given and matches no order.
  const std::vector<Case> cases = {
      {"", 27},
      {"?days=7", 9},
      {"?days=%2B7", 9},
      {"?days=90", 31},
      {"?days=abc", 27},
      {"?days=7.5", 27},
      {"?days=", 27},
      {"?days=%2B", 27},
      {"?days=-1", 0},
      {"?days=%207", 27},
      {"?days=99999999999999", 27},
      {"?days=-9223372036854775808", 27},
      {"?days=9223372036854775808", 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto line = report(c.query)[0];
    EXPECT_EQ(line["orders_handled"], c.orders);
    EXPECT_EQ(line["risk_flags"], json({kLogins}));  // the PIN state is now's, whatever the period
  }
}

// Zed has all four flags, Abe and Bea one each, and Aaa none. Aaa comes last despite its name, so
// the flag count outranks the alphabet, and the disabled Abe is listed like the others.
TEST_F(FraudReport, MoreFlagsFirstThenByNameIncludingDisabledAccounts) {
  const auto zed = staff("Zed");
  const auto bea = staff("Bea", "caissier");
  const auto abe = staff("Abe", "livreur", false);
  staff("Aaa");
  handled(zed, 1);
  cancellation(zed, "served");
  for (int i = 0; i < 3; ++i) free_payment(zed, 1);
  pin_state(zed, 3, "NULL");
  pin_state(bea, 3, "NULL");
  pin_state(abe, 3, "NULL");
  std::vector<std::string> order;
  for (const auto& line : report()) order.push_back(line["name"]);
  EXPECT_EQ(order, (std::vector<std::string>{"Zed", "Abe", "Bea", "Aaa"}));
}

}  // namespace
}  // namespace zel

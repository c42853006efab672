/*
 * Sends requests to void payments and to list them, then checks the replies, the stored rows, the
 * activity log and the published events. Payments are inserted straight into the database, so an
 * order can hold payments in whatever status a test needs, while the voids themselves go through
 * the API. The tests share the fixture's clock, which moves on with every payment stored this way,
 * so timestamps can be compared exactly. Many queries have no WHERE clause and rely on the test
 * having a single order or payment at that moment.
 */
#include <gtest/gtest.h>

#include "payments/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class PaymentVoid : public CashDesk {
 protected:
  // A valid payment stored as the cash desk would have, at the clock's time.
  std::string paid(const std::string& order_id, double amount, const std::string& method = "especes") {
    const auto id = new_id();
    auto connection = server.state().pool->acquire();
    // The status column is left out, so a new payment gets the table's default; the refusal test
    // reads that default back as 'valide'.
    db::exec(connection.db(), "INSERT INTO payments (id, order_id, method, amount, created_at) VALUES (?, ?, ?, ?, ?)",
             id, order_id, method, amount, now_rfc3339(*clock));
    // Moving the clock after the insert gives successive payments distinct, rising times, and
    // makes a void that follows carry a later time than the payment itself.
    clock->advance(std::chrono::seconds(1));
    return id;
  }
  HttpResponse void_payment(const std::string& id, const json& reason, const HeaderList& headers) {
    return post("/api/payments/" + id + "/void", {{"reason", reason}}, headers);
  }
  // Joins the details of all shortfall rows, so an unexpected second row shows up as a '|' in the
  // text. With no row group_concat gives NULL, which COALESCE turns into a text that can be
  // compared.
  std::string shortfall_rows() {
    return sql_text(
        "SELECT COALESCE(group_concat(detail, '|'), '') FROM activity_log WHERE action = "
        "'payment.void_creates_shortfall'");
  }
};

// The order proved here is session, then role, then reason, then lookup of the payment.
TEST_F(PaymentVoid, RefusalsComeInTheirOrder) {
  const auto payment = paid(order(100), 100);
  auto cashier = staff_member("caissier");
  // Being allowed to create payments does not open the void: the caissier case below still expects
  // 403.
  override_permission(cashier.id, "payments.create", true);
  struct Case {
    std::string name;
    std::string id;
    json reason;
    HeaderList headers;
    unsigned status;
    std::string reply;
  };
  // An unknown id with a blank reason must answer 400 and not 404, which fixes the order of those
  // two checks. The second blank reason mixes a tab and a line feed with U+00A0 and U+2003, so a
  // check for ASCII spaces alone would let it through.
  const std::vector<Case> cases = {
      {"no session", payment, "x", {}, 401, R"({"error":"non autorise"})"},
      {"caissier", payment, "x", cashier.headers, 403, R"({"error":"action non autorisee pour ce role"})"},
      {"chef_service", payment, "x", staff_member("chef_service").headers, 403,
       R"({"error":"action non autorisee pour ce role"})"},
      {"blank reason before lookup", "nowhere", "   ", gerant.headers, 400,
       R"({"error":"une raison est requise pour annuler un paiement"})"},
      {"unicode white space", payment, "\t\u00a0\u2003\n", admin.headers, 400,
       R"({"error":"une raison est requise pour annuler un paiement"})"},
      {"unknown payment", "nowhere", "erreur", gerant.headers, 404, R"({"error":"paiement introuvable"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = void_payment(c.id, c.reason, c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
  // A reason that is absent, null or a number is a malformed body, answered 422, unlike a blank
  // text, answered 400. The bodies are sent raw because void_payment puts the key in every
  // request.
  for (const auto* body : {R"({})", R"({"reason":null})", R"({"reason":5})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(client.send_json("POST", "/api/payments/" + payment + "/void", std::string(body)).status, 422u);
  }
  EXPECT_EQ(sql_text("SELECT status FROM payments"), "valide");
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(PaymentVoid, AVoidKeepsThePaymentWithItsTrimmedReasonOnce) {
  const auto table_id = table();
  const auto order_id = order(12500, "paid", table_id);
  const auto payment = paid(order_id, 12500);
  const auto r = void_payment(payment, "  erreur de saisie\u2003", gerant.headers);
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto voided = r.json();
  EXPECT_EQ(voided["status"], "annule");
  EXPECT_EQ(voided["void_reason"], "erreur de saisie");
  EXPECT_EQ(voided["voided_by_user_id"], gerant.id);
  EXPECT_EQ(voided["voided_at"], now_rfc3339(*clock));
  EXPECT_EQ(voided["amount"], 12500.0);
  // rfind with position 0 can match only at the start, so this is a prefix test. It reads the raw
  // body because parsing into json sorts the keys and would hide the order in which they were
  // sent.
  EXPECT_EQ(r.body.rfind(R"({"id":")" + payment + R"(","order_id":")", 0), 0u);

  const auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "payment.voided");
  EXPECT_EQ(events[0].table_id, table_id);
  // The event must carry the same object as the reply, so a change to one has to be made to the
  // other.
  EXPECT_EQ(events[0].data, voided);
  // The log is filtered by action because voiding the sole payment of a paid order also records a
  // shortfall row.
  EXPECT_EQ(sql_text("SELECT detail FROM activity_log WHERE action = 'payment.voided'"),
            "especes 12500 (erreur de saisie)");
  EXPECT_EQ(sql_text("SELECT module FROM activity_log WHERE action = 'payment.voided'"), "caisse");
  EXPECT_EQ(sql_text("SELECT status FROM orders WHERE id = ?", order_id), "paid");

  // The second attempt differs in both user and reason, so the checks after it would notice if it
  // had overwritten the first void or logged another.
  const auto again = void_payment(payment, "encore", admin.headers);
  EXPECT_EQ(again.status, 400u);
  EXPECT_EQ(again.body, R"({"error":"ce paiement est deja annule"})");
  EXPECT_EQ(sql_text("SELECT void_reason FROM payments"), "erreur de saisie");
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log WHERE action = 'payment.voided'"), "1");
}

TEST_F(PaymentVoid, APaidOrderLeftShortIsReportedAndStaysPaid) {
  struct Case {
    std::string name;
    std::string status;
    double total;
    std::vector<double> amounts;
    std::size_t voided;
    std::string shortfall;
  };
  // The voided member is an index into amounts. Voiding 6000 of 4000 + 6000 leaves 4000 of 10000
  // and is reported. Voiding 0.01 leaves 9999.99, a gap of a hundredth, which must be tolerated.
  // The fractions case fixes how amounts are printed: 50.25 and 100.5, without padding zeros. The
  // last case repeats the first amounts on an order not yet paid, where being short is normal and
  // nothing is logged.
  const std::vector<Case> cases = {
      {"short by 6000",
       "paid",
       10000,
       {4000, 6000},
       1,
       "commande CMD-000042 : 4000 paye sur 10000 apres annulation, reconciliation requise"},
      {"short by a hundredth", "paid", 10000, {0.01, 9999.99}, 0, ""},
      {"short by fractions",
       "paid",
       100.5,
       {50.25, 50.25},
       0,
       "commande CMD-000042 : 50.25 paye sur 100.5 apres annulation, reconciliation requise"},
      {"order not paid yet", "bill_requested", 10000, {4000, 6000}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log and the order of the previous case must go, since the queries below read whatever
    // rows are there.
    sql("DELETE FROM activity_log; DELETE FROM orders");
    const auto order_id = order(c.total, c.status);
    // The shortfall message quotes the order number, so it is set to a known one.
    sql("UPDATE orders SET order_number = 'CMD-000042'");
    std::vector<std::string> ids;
    // Ids are pushed in the order of the amounts, so the same index finds both.
    for (double amount : c.amounts) ids.push_back(paid(order_id, amount));
    ASSERT_EQ(void_payment(ids[c.voided], "rendu", admin.headers).status, 200u);
    EXPECT_EQ(shortfall_rows(), c.shortfall);
    EXPECT_EQ(sql_text("SELECT status FROM orders"), c.status);
  }
}

TEST_F(PaymentVoid, AVoidedPaymentNoLongerCountsTowardsCompletion) {
  const auto order_id = order(100);
  const auto payment = paid(order_id, 60);
  ASSERT_EQ(void_payment(payment, "erreur", gerant.headers).status, 200u);
  // Were the voided 60 still counted, 60 + 40 would reach the total of 100 and complete the order.
  // Only 40 counts, so it stays 'served' until the next 60 brings the sum to 100.
  ASSERT_EQ(
      post("/api/payments", {{"order_id", order_id}, {"method", "carte"}, {"amount", 40}}, caissier.headers).status,
      200u);
  EXPECT_EQ(sql_text("SELECT status FROM orders"), "served");
  ASSERT_EQ(
      post("/api/payments", {{"order_id", order_id}, {"method", "carte"}, {"amount", 60}}, caissier.headers).status,
      200u);
  EXPECT_EQ(sql_text("SELECT status FROM orders"), "paid");
}

TEST_F(PaymentVoid, OfSimultaneousVoidsOnlyOneSucceeds) {
  const auto payment = paid(order(100, "paid"), 100);
  // Every request sends its own index as the reason, so the stored reason tells which one took
  // effect.
  const auto replies = at_once(6, [&](HttpClient& c, int i) {
    return c.send_json("POST", "/api/payments/" + payment + "/void", json{{"reason", std::to_string(i)}},
                       admin.headers);
  });
  int accepted = 0;
  for (const auto& r : replies) {
    if (r.status == 200) {
      ++accepted;
      // The reply that claims success must be the one whose reason was stored, not merely one of
      // six.
      EXPECT_EQ(r.json()["void_reason"], sql_text("SELECT void_reason FROM payments"));
    } else {
      EXPECT_EQ(r.body, R"({"error":"ce paiement est deja annule"})");
    }
  }
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log WHERE action = 'payment.voided'"), "1");
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log WHERE action = 'payment.void_creates_shortfall'"), "1");
}

TEST_F(PaymentVoid, TheListHoldsTheLatest500NewestFirstForManagersOnly) {
  const auto order_id = order(1e9);
  // Makes 499 payments a minute apart: i = 1 is at 00:01 and i = 499 at 08:19. With the two added
  // below there are 501, one more than the list may hold.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
      "INSERT INTO payments (id, order_id, method, amount, created_at) "
      "SELECT 'old' || i, ?, 'carte', i, '2026-03-13T' || printf('%02d:%02d', i / 60 % 24, i % 60) || ':00+00:00' FROM "
      "n",
      order_id);
  const auto oldest = paid(order_id, 1);
  // This row is inserted after the 499 but dated before them, so a list sorted by insertion
  // instead of created_at would wrongly keep it.
  sql("UPDATE payments SET created_at = '2026-01-01T00:00:00+00:00' WHERE id = ?", oldest);
  const auto newest = paid(order_id, 2);
  ASSERT_EQ(void_payment(newest, "erreur", admin.headers).status, 200u);

  EXPECT_EQ(client.get("/api/payments", caissier.headers).status, 403u);
  EXPECT_EQ(client.get("/api/payments").status, 401u);
  const auto r = client.get("/api/payments", gerant.headers);
  ASSERT_EQ(r.status, 200u);
  const auto list = r.json();
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(list[0]["id"], newest);
  EXPECT_EQ(list[0]["status"], "annule");
  EXPECT_EQ(list[0]["void_reason"], "erreur");
  for (std::size_t i = 1; i < list.size(); ++i) {
    // The times share one format and offset, so comparing them as text compares them in time.
    EXPECT_GE(list[i - 1]["created_at"].get<std::string>(), list[i]["created_at"].get<std::string>());
    EXPECT_NE(list[i]["id"], oldest);
  }
  sql("DELETE FROM payments");
  EXPECT_EQ(client.get("/api/payments", admin.headers).body, "[]");
}

}  // namespace
}  // namespace zel::test

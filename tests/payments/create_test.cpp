/*
 * Drives the payment endpoint through HTTP and checks the reply, the stored rows, the activity log
 * and the published events together. Orders are placed by SQL directly in the status a case needs,
 * so the only log entries and events come from the requests. The tests cover the order of
 * refusals, settling an order, the discount permission, repeated idempotency keys and concurrent
 * requests. Reading the events also empties them, so a test takes them before the step it wants to
 * observe alone.
 */
#include <gtest/gtest.h>

#include "payments/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class PaymentCreation : public CashDesk {
 protected:
  HttpResponse pay(const json& body, const HeaderList& headers) { return post("/api/payments", body, headers); }
  std::string status_of(const std::string& order_id) {
    return sql_text("SELECT status FROM orders WHERE id = ?", order_id);
  }
};

// Most cases break more than one rule, and the expected reply shows which check runs first:
// session, role, permission to pay, method, amount, discount permission, order existence, then
// order status.
TEST_F(PaymentCreation, RefusalsComeInTheirOrderAndStoreNothing) {
  const auto served = order(100);
  const auto serveur = staff_member("serveur");
  const auto livreur = staff_member("livreur");
  const auto intern = staff_member("serveur");
  unchecked_sql("UPDATE users SET role = 'stagiaire' WHERE id = ?", intern.id);
  // The token is issued after the role was changed, so it cannot carry anything from the earlier
  // one.
  const auto intern_headers = bearer(token_for(server.state(), intern.id));
  auto body = [&](const std::string& order_id, const std::string& method, double amount, double discount = 0) {
    return json{{"order_id", order_id}, {"method", method}, {"amount", amount}, {"discount", discount}};
  };
  struct Case {
    std::string name;
    HeaderList headers;
    json body;
    unsigned status;
    std::string reply;
  };
  // For example, a caissier sending a zero amount with a discount of 500 gets the amount's 400,
  // and one sending a discount for an unknown order gets 403, not 404. Method names are
  // case-sensitive, so "Especes" is refused. An order still ready is refused just like one already
  // paid.
  const std::vector<Case> cases = {
      {"no session", {}, body(served, "carte", 10), 401, R"({"error":"non autorise"})"},
      {"unknown role", intern_headers, body("nowhere", "cash", 0), 400, R"({"error":"role inconnu: stagiaire"})"},
      {"serveur before method", serveur.headers, body(served, "cash", 0), 403,
       R"({"error":"action non autorisee pour ce role"})"},
      {"livreur", livreur.headers, body(served, "carte", 10), 403, R"({"error":"action non autorisee pour ce role"})"},
      {"method before amount", caissier.headers, body(served, "Especes", 0), 400,
       R"({"error":"mode de paiement invalide"})"},
      {"other word", caissier.headers, body(served, "cash", 10), 400, R"({"error":"mode de paiement invalide"})"},
      {"amount before discount", caissier.headers, body(served, "carte", 0, 500), 400,
       R"({"error":"le montant doit etre positif"})"},
      {"negative amount", caissier.headers, body(served, "carte", -5), 400,
       R"({"error":"le montant doit etre positif"})"},
      {"discount before order", caissier.headers, body("nowhere", "carte", 10, 500), 403,
       R"({"error":"action non autorisee pour ce role"})"},
      {"unknown order", caissier.headers, body("nowhere", "carte", 10), 404, R"({"error":"commande introuvable"})"},
      {"ready", caissier.headers, body(order(100, "ready"), "carte", 10), 400,
       R"({"error":"la commande doit etre servie avant encaissement"})"},
      {"draft", caissier.headers, body(order(100, "draft"), "carte", 10), 400,
       R"({"error":"la commande doit etre servie avant encaissement"})"},
      {"paid", gerant.headers, body(order(100, "paid"), "carte", 10), 400,
       R"({"error":"la commande doit etre servie avant encaissement"})"},
      {"cancelled", admin.headers, body(order(100, "cancelled"), "carte", 10), 400,
       R"({"error":"la commande doit etre servie avant encaissement"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = pay(c.body, c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
  EXPECT_EQ(count("payments"), 0);
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(take_events().empty());
  // Several refused requests named this order with an otherwise payable status, so it must still
  // be served.
  EXPECT_EQ(status_of(served), "served");
}

TEST_F(PaymentCreation, AnUnreadableBodyIsRefusedWithWhatIsWrongInIt) {
  const auto served = order(100);
  struct Case {
    std::string body;
    unsigned status;
    std::string detail;
  };
  // Well-formed JSON of the wrong shape answers 422 and broken JSON answers 400. Order "o" does
  // not exist, so these replies also show that the body is read before any lookup. A discount may
  // be left out but not sent as null. The bodies are raw text because a json object cannot hold a
  // repeated key.
  const std::vector<Case> cases = {
      {R"({"order_id":"o","method":"carte"})", 422, "missing field `amount`"},
      {R"({"order_id":"o","method":"carte","amount":1,"discount":null})", 422, "discount: invalid type: null"},
      {R"({"order_id":"o","method":"carte","amount":"1"})", 422, "amount: invalid type: string"},
      {R"({"order_id":"o","method":"carte","amount":1,"amount":2})", 422, "duplicate field `amount`"},
      {"{", 400, "Failed to parse the request body as JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = client.send_json("POST", "/api/payments", c.body, caissier.headers);
    EXPECT_EQ(r.status, c.status);
    // Only a fragment is matched, so the wording around the detail may change freely.
    EXPECT_NE(r.body.find(c.detail), std::string::npos) << r.body;
  }
  // Null where absence is allowed reads as absent.
  const auto r = pay({{"order_id", served},
                      {"method", "carte"},
                      {"amount", 10},
                      {"received_amount", nullptr},
                      {"idempotency_key", nullptr}},
                     caissier.headers);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["change_amount"], nullptr);
  EXPECT_EQ(r.json()["idempotency_key"], nullptr);
}

// Payments on an order add up, and the order becomes paid once the sum is no more than 0.01 below
// its total.
TEST_F(PaymentCreation, ThePaymentThatCoversTheTotalWithinAHundredthPaysTheOrder) {
  struct Tender {
    double amount;
    std::optional<double> received;
    std::string status_after;
    // Held as json so that a case can expect null, which is the change when no received amount was
    // sent.
    json change;
  };
  struct Case {
    std::string name;
    std::string status;
    double total;
    std::vector<Tender> tenders;
  };
  // With 9999.99 against 10000 the gap is exactly tolerated; with 9999.98 it is not. In the split
  // case 4000 leaves the status untouched and 6000 completes it. Change is received minus amount,
  // not minus the order's total: 20000 - 15000 = 5000, and 10000 - 15000 is held at 0. The last
  // case gives change of 10 while the order stays open, since 40 of 100 is paid.
  const std::vector<Case> cases = {
      {"a hundredth short still pays", "served", 10000, {{9999.99, {}, "paid", nullptr}}},
      {"two hundredths short does not", "served", 10000, {{9999.98, {}, "served", nullptr}}},
      {"split tender", "bill_requested", 10000, {{4000, {}, "bill_requested", nullptr}, {6000, {}, "paid", nullptr}}},
      {"overpayment with change", "served", 10000, {{15000, 20000, "paid", 5000.0}}},
      {"received below the amount", "served", 10000, {{15000, 10000, "paid", 0.0}}},
      {"change on any method", "served", 100, {{40, 50, "served", 10.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = order(c.total, c.status);
    for (const auto& t : c.tenders) {
      json body = {{"order_id", id}, {"method", "especes"}, {"amount", t.amount}};
      if (t.received) body["received_amount"] = *t.received;
      const auto r = pay(body, caissier.headers);
      ASSERT_EQ(r.status, 200u) << r.body;
      const auto payment = r.json();
      EXPECT_EQ(payment["amount"], t.amount);
      EXPECT_EQ(payment["received_amount"], t.received ? json(*t.received) : json());
      EXPECT_EQ(payment["change_amount"], t.change);
      EXPECT_EQ(payment["status"], "valide");
      EXPECT_EQ(payment["created_by_user_id"], caissier.id);
      // Checked after every tender, so an order that settles too early is caught as well as one
      // that never does.
      EXPECT_EQ(status_of(id), t.status_after);
    }
  }
}

TEST_F(PaymentCreation, ThePaymentIsAnnouncedAfterTheOrderItPaidAndLogged) {
  const auto table_id = table();
  // The total of 25 is chosen so that the first payment of 12.5 leaves the order open and only the
  // second closes it.
  const auto at_table = order(25, "served", table_id);
  const auto r = pay({{"order_id", at_table}, {"method", "carte"}, {"amount", 12.5}}, caissier.headers);
  ASSERT_EQ(r.status, 200u);
  // The reply is the record in field order.
  EXPECT_EQ(r.body.rfind(R"({"id":")", 0), 0u);
  // The middle of the body is matched because the id and the creation time around it vary. Whole
  // numbers keep a decimal here, as in 0.0.
  EXPECT_NE(r.body.find(R"(,"order_id":")" + at_table +
                        R"(","method":"carte","amount":12.5,"received_amount":null,)"
                        R"("change_amount":null,"discount":0.0,"status":"valide",)"),
            std::string::npos)
      << r.body;
  // A partial payment publishes one event, whose data equals the reply, and leaves the order and
  // table silent.
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "payment.created");
  EXPECT_EQ(events[0].table_id, table_id);
  EXPECT_EQ(events[0].data, r.json());

  const auto paying = pay({{"order_id", at_table}, {"method", "especes"}, {"amount", 12500}}, caissier.headers);
  ASSERT_EQ(paying.status, 200u);
  // The settling payment first announces the order and its table, then itself, so a listener that
  // reacts to payment.created has already been told of the new states.
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"order.updated", "table.updated", "table.to_clean", "payment.created"}));
  EXPECT_EQ(sql_text("SELECT status FROM restaurant_tables WHERE id = ?", table_id), "a_nettoyer");
  // Unlike the JSON reply, the log writes a whole amount without decimals: 12500, not 12500.0.
  EXPECT_EQ(sql_text("SELECT group_concat(detail, '|') FROM (SELECT detail FROM activity_log WHERE action = "
                     "'payment.created' ORDER BY rowid)"),
            "carte 12.5|especes 12500");
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log WHERE action = 'order.paid'"), "1");

  // An order without a table still announces its payment last, with no table id.
  pay({{"order_id", order(10)}, {"method", "offert"}, {"amount", 10}}, caissier.headers);
  events = take_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event, "payment.created");
  EXPECT_EQ(events.back().table_id, std::nullopt);
}

TEST_F(PaymentCreation, TheDiscountAsksForItsOwnPermission) {
  // Both permissions are withdrawn from a gerant to show that overrides do not limit that role,
  // whereas they do apply to the caissier and serveur below.
  const auto withdrawn = staff_member("gerant");
  override_permission(withdrawn.id, "payments.create", false);
  override_permission(withdrawn.id, "orders.discount", false);
  const auto granted = staff_member("caissier");
  override_permission(granted.id, "orders.discount", true);
  const auto barred = staff_member("caissier");
  override_permission(barred.id, "payments.create", false);
  const auto serveur_allowed = staff_member("serveur");
  override_permission(serveur_allowed.id, "payments.create", true);
  struct Case {
    std::string name;
    HeaderList headers;
    double discount;
    unsigned status;
  };
  // Only a discount above zero needs orders.discount, so -3 passes for a plain caissier while 500
  // does not. payments.create is needed even when there is no discount.
  const std::vector<Case> cases = {
      {"caissier without discount", caissier.headers, 0, 200},
      {"caissier, negative discount", caissier.headers, -3, 200},
      {"caissier with discount", caissier.headers, 500, 403},
      {"gerant whatever the overrides", withdrawn.headers, 500, 200},
      {"caissier granted the discount", granted.headers, 500, 200},
      {"caissier barred from payments", barred.headers, 0, 403},
      {"serveur granted payments", serveur_allowed.headers, 0, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case pays 10 on its own order of 1000, so no earlier case can affect its status.
    const auto r =
        pay({{"order_id", order(1000)}, {"method", "carte"}, {"amount", 10}, {"discount", c.discount}}, c.headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (r.status == 200) {
      EXPECT_EQ(r.json()["discount"], c.discount);
    }
  }
}

// The key is looked up before the order and its status, so a repeat succeeds even when its order
// is now paid or does not exist.
TEST_F(PaymentCreation, AKeySeenBeforeAnswersTheStoredPaymentWhateverTheNewBody) {
  const auto first_order = order(100);
  const auto first = pay({{"order_id", first_order}, {"method", "carte"}, {"amount", 100}, {"idempotency_key", "k1"}},
                         caissier.headers);
  ASSERT_EQ(first.status, 200u);
  EXPECT_EQ(first.json()["idempotency_key"], "k1");
  EXPECT_EQ(status_of(first_order), "paid");
  // Discards the first payment's events, so that the empty check after the repeats concerns the
  // repeats alone.
  take_events();
  // The first payment has already written log entries, so the repeats are measured against this
  // count instead of zero.
  const auto logged = count("activity_log");

  struct Case {
    std::string name;
    json body;
  };
  const std::vector<Case> cases = {
      {"same body, order now paid", {{"order_id", first_order}, {"method", "carte"}, {"amount", 100}}},
      {"other order and amount", {{"order_id", order(50)}, {"method", "especes"}, {"amount", 1}}},
      {"unknown order", {{"order_id", "nowhere"}, {"method", "autre"}, {"amount", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto body = c.body;
    body["idempotency_key"] = "k1";
    const auto r = pay(body, gerant.headers);
    EXPECT_EQ(r.status, 200u);
    // The whole body must match, so the repeat returns the original record with its first id,
    // creator and time, though a different user is asking.
    EXPECT_EQ(r.body, first.body);
  }
  EXPECT_EQ(count("payments"), 1);
  EXPECT_EQ(count("activity_log"), logged);
  EXPECT_TRUE(take_events().empty());

  // An empty key is no key: each request stores its own row.
  const auto open = order(1000);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(
        pay({{"order_id", open}, {"method", "carte"}, {"amount", 1}, {"idempotency_key", ""}}, caissier.headers).status,
        200u);
  }
  // The empty key is stored as NULL, which lets both rows coexist; the small amounts keep the
  // order open for the second one.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM payments WHERE order_id = ? AND idempotency_key IS NULL", open), "2");
}

TEST_F(PaymentCreation, SimultaneousRequestsSettleOnOneOutcome) {
  // The six requests pay 10 each against 100, so the order would stay payable and only the shared
  // key can reduce them to one row.
  const auto keyed = order(100);
  const auto one_key = at_once(6, [&](HttpClient& c, int) {
    return c.send_json("POST", "/api/payments",
                       json{{"order_id", keyed}, {"method", "carte"}, {"amount", 10}, {"idempotency_key", "same"}},
                       caissier.headers);
  });
  for (const auto& r : one_key) EXPECT_EQ(r.body, one_key[0].body);
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM payments WHERE order_id = ?", keyed), "1");

  // Four payments of 25 make exactly 100. If two requests each summed without seeing the other's
  // row, the order could be left unpaid.
  const auto split = order(100);
  const auto partial = at_once(4, [&](HttpClient& c, int) {
    return c.send_json("POST", "/api/payments", json{{"order_id", split}, {"method", "carte"}, {"amount", 25}},
                       caissier.headers);
  });
  for (const auto& r : partial) EXPECT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(status_of(split), "paid");

  // Each request covers the whole total, so whichever is handled first closes the order and the
  // other three must meet the status refusal.
  const auto whole = order(100);
  const auto full = at_once(4, [&](HttpClient& c, int) {
    return c.send_json("POST", "/api/payments", json{{"order_id", whole}, {"method", "carte"}, {"amount", 100}},
                       caissier.headers);
  });
  int accepted = 0;
  for (const auto& r : full) {
    if (r.status == 200) {
      ++accepted;
    } else {
      EXPECT_EQ(r.body, R"({"error":"la commande doit etre servie avant encaissement"})");
    }
  }
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM payments WHERE order_id = ?", whole), "1");
  // The order was inserted by SQL without history, so this single row is the one change to paid.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM order_status_history WHERE order_id = ?", whole), "1");
}

}  // namespace
}  // namespace zel::test

/*
 * Reads invoices back one by one and as a list, and checks the payment status worked out from the
 * linked order, the order and shape of the entries, and who may read them. Payments are inserted
 * straight into their table before the invoice is read over HTTP, so a test can plant any amount
 * or a voided payment.
 */
#include <gtest/gtest.h>

#include "invoices/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class InvoiceReading : public InvoiceDesk {
 protected:
  void paid(const std::string& order_id, double amount, const std::string& status = "valide") {
    auto connection = server.state().pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO payments (id, order_id, method, amount, status, created_at) VALUES (?, ?, 'carte', ?, ?, ?)",
             new_id(), order_id, amount, status, now_rfc3339(*clock));
  }
  std::string payment_status(const std::string& id) {
    const auto r = client.get("/api/invoices/" + id, gerant.headers);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json()["payment_status"];
  }
};

TEST_F(InvoiceReading, ThePaymentStatusComesFromTheOrdersValidPayments) {
  struct Case {
    std::string name;
    double total;
    std::vector<std::pair<double, std::string>> payments;
    std::string status;
  };
  // Only payments marked valide are added up: a voided 100 beside a valid 50 counts as 50 on 100,
  // hence partiel. A total of 0 stays unpaid until a payment exists.
  const std::vector<Case> cases = {
      {"60 and 40 on 100", 100, {{60, "valide"}, {40, "valide"}}, "paye"},
      {"60 on 100", 100, {{60, "valide"}}, "partiel"},
      {"within a hundredth", 100, {{99.995, "valide"}}, "paye"},
      {"two hundredths short", 100, {{99.98, "valide"}}, "partiel"},
      {"overpaid", 100, {{150, "valide"}}, "paye"},
      {"total 0 without payment", 0, {}, "non_paye"},
      {"total 0 with a payment", 0, {{1, "valide"}}, "paye"},
      {"only payment voided", 100, {{100, "annule"}}, "non_paye"},
      {"voided one left out", 100, {{100, "annule"}, {50, "valide"}}, "partiel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case passes the same "paid" to order(), so the different results come from the total
    // and the payments alone.
    const auto order_id = order(c.total, "paid");
    for (const auto& [amount, status] : c.payments) paid(order_id, amount, status);
    EXPECT_EQ(payment_status(draft({{"order_id", order_id}})["id"]), c.status);
  }
}

TEST_F(InvoiceReading, DocumentsOfOneOrderShareItsPaymentsAndOnesByHandAreUnpaid) {
  const auto order_id = order(100, "paid");
  paid(order_id, 100);
  const auto invoice = issued({{"order_id", order_id}});
  const auto note = act(invoice["id"], "credit-note").json();
  const auto second = draft({{"order_id", order_id}});
  ASSERT_EQ(act(second["id"], "cancel", {{"reason", "doublon"}}).status, 200u);
  const auto by_hand = draft();
  // Gives the invoice an amount to owe, so that its non_paye is not merely the zero-total case.
  sql("UPDATE invoices SET total = 10 WHERE id = ?", by_hand["id"].get<std::string>());
  // An issued invoice, a draft credit note and a cancelled draft all read paye, so the document's
  // own status plays no part.
  for (const auto& document : {invoice, note, second}) EXPECT_EQ(payment_status(document["id"]), "paye");
  EXPECT_EQ(payment_status(by_hand["id"]), "non_paye");
}

TEST_F(InvoiceReading, TheListHoldsEveryDocumentNewestFirstWithSortedKeys) {
  EXPECT_EQ(client.get("/api/invoices", admin.headers).body, "[]");
  const auto order_id = order(100, "paid");
  paid(order_id, 40);
  std::vector<std::string> created;
  created.push_back(issued({{"order_id", order_id}})["id"]);
  // The one-second steps give the documents distinct creation times; with a tie, newest first
  // would not settle the order.
  clock->advance(std::chrono::seconds(1));
  created.push_back(act(created[0], "credit-note").json()["id"]);
  clock->advance(std::chrono::seconds(1));
  created.push_back(draft()["id"]);
  clock->advance(std::chrono::seconds(1));
  created.push_back(draft()["id"]);
  ASSERT_EQ(act(created[3], "cancel", {{"reason", "x"}}).status, 200u);

  const auto r = client.get("/api/invoices", gerant.headers);
  ASSERT_EQ(r.status, 200u);
  // Looks at the raw text because parsing into json sorts the keys by itself and would hide a
  // wrong order. The newest document is the cancelled one, so its reason x opens the list.
  EXPECT_EQ(r.body.rfind(R"([{"cancelled_reason":"x","created_at":")", 0), 0u) << r.body;
  const auto list = r.json();
  ASSERT_EQ(list.size(), 4u);
  // Newest first: two drafts without an order, then the credit note and its invoice, which share
  // 40 paid on 100.
  const std::vector<std::string> expected_status = {"non_paye", "non_paye", "partiel", "partiel"};
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i]["id"], created[3 - i]);
    EXPECT_EQ(list[i]["payment_status"], expected_status[i]);
    // A field added to or removed from the reply changes this count.
    EXPECT_EQ(list[i].size(), 26u);
  }
  const auto one = client.get("/api/invoices/" + created[0], gerant.headers);
  EXPECT_EQ(one.json(), list[3]);
  // The computed payment_status must sit in its sorted place between two stored fields, not at the
  // end of the object.
  EXPECT_NE(one.body.find(R"(,"order_id":")" + order_id + R"(","payment_status":"partiel","related_invoice_id":null,)"),
            std::string::npos)
      << one.body;
}

TEST_F(InvoiceReading, ReadsAreForManagersAndAnUnknownIdIsNotFound) {
  const auto id = draft()["id"].get<std::string>();
  EXPECT_EQ(client.get("/api/invoices", caissier.headers).status, 403u);
  // No credentials at all gives 401, while a known user without the right role gets 403.
  EXPECT_EQ(client.get("/api/invoices/" + id).status, 401u);
  const auto missing = client.get("/api/invoices/nowhere", admin.headers);
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, R"({"error":"facture introuvable"})");
}

}  // namespace
}  // namespace zel::test

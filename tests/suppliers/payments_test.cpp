/*
 * Checks how payments add up on a purchase and how its status follows from them. Most tests create
 * a purchase through the API, pay it one or more times and compare the reply with a fresh read of
 * the same purchase. The sums are plain floating point with no tolerance, so the expected values
 * are written to the last digit. One test pays from several clients at once to show that no amount
 * is lost, and the last lists a supplier's purchases from rows placed by SQL.
 */
#include <gtest/gtest.h>

#include "suppliers/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class SupplierPayments : public SupplierDesk {
 protected:
  // Runs while the fixture is being constructed, after its bases, so the supplier exists before a
  // test body starts. Each test has its own fixture object and therefore its own supplier.
  std::string supplier_id = supplier("Marche");

  // One line with quantity 1 makes the total exactly the given number, with no rounding from a
  // product or a sum.
  std::string purchase_of(double total) {
    return purchase(supplier_id, {{{"label", "a"}, {"quantity", 1}, {"unit_price", total}}})["id"];
  }
};

TEST_F(SupplierPayments, TheStatusFollowsThePaidAmountExactly) {
  struct Case {
    std::string name;
    double total;
    std::optional<std::string> status_before;  // set by SQL
    std::vector<double> payments;
    std::string paid;  // as the reply writes it
    std::string status;
  };
  // The status is paye once the paid sum reaches the total, and partiel below it. 0.7 + 0.2 + 0.1
  // comes to 0.9999999999999999 in doubles, which is less than 1 and so stays partiel, while 0.1 +
  // 0.2 lands just above 0.3 and counts as paid. Paying more than the total, or again after it is
  // settled, is accepted. A cancelled purchase doesn't keep its status: a payment moves it to
  // partiel or paye like the others.
  const std::vector<Case> cases = {
      {"part", 100, {}, {40}, "40.0", "partiel"},
      {"whole", 100, {}, {40, 60}, "100.0", "paye"},
      {"overpaid", 100, {}, {90, 50}, "140.0", "paye"},
      {"paid again", 100, {}, {100, 1}, "101.0", "paye"},
      {"no tolerance", 1, {}, {0.7, 0.2, 0.1}, "0.9999999999999999", "partiel"},
      {"sums to the total", 0.3, {}, {0.1, 0.2}, "0.30000000000000004", "paye"},
      {"total zero", 0, {}, {5}, "5.0", "paye"},
      {"cancelled, part", 10, "annule", {4}, "4.0", "partiel"},
      {"cancelled, whole", 10, "annule", {10}, "10.0", "paye"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = purchase_of(c.total);
    // Has to come after creation, which sets the status itself.
    if (c.status_before) sql("UPDATE supplier_purchases SET status = ? WHERE id = ?", *c.status_before, id);
    HttpResponse last;
    // Only the last reply is kept, since its amount_paid already sums up the earlier ones.
    for (const double amount : c.payments) last = pay({{"purchase_id", id}, {"amount", amount}}, gerant.headers);
    ASSERT_EQ(last.status, 200u) << last.body;
    // Searches the raw text because the way the number is written is part of the check. The comma
    // at the end stops a short number from matching the start of a longer one.
    EXPECT_NE(last.body.find("\"amount_paid\":" + c.paid + ","), std::string::npos) << last.body;
    EXPECT_EQ(last.json()["status"], c.status);
    EXPECT_EQ(read_purchase(id)["payments"].size(), c.payments.size());
  }
}

TEST_F(SupplierPayments, TheReplyIsThePurchaseAndTheMethodDefaults) {
  const auto id = purchase_of(100);
  struct Case {
    std::string name;
    std::string body;
    std::string method;
  };
  // Only an absent method falls back to especes; an empty text is kept as an empty text. The array
  // form is purchase, amount and an optional method.
  const std::vector<Case> cases = {
      {"absent", json{{"purchase_id", id}, {"amount", 1}}.dump(), "especes"},
      {"empty", json{{"purchase_id", id}, {"amount", 1}, {"method", ""}}.dump(), ""},
      {"any text", json{{"purchase_id", id}, {"amount", 1}, {"method", "cheque"}}.dump(), "cheque"},
      {"array of two", json::array({id, 1}).dump(), "especes"},
      {"array of three", json::array({id, 1, "virement"}).dump(), "virement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = send_text("POST", "/api/supplier-payments", c.body, gerant.headers);
    ASSERT_EQ(r.status, 200u) << r.body;
    // The reply is the bare purchase, the same object that a read puts under its purchase member.
    EXPECT_EQ(r.json(), read_purchase(id)["purchase"]);
    // Relies on the list being oldest first, so the payment just made is the last one.
    EXPECT_EQ(read_purchase(id)["payments"].back()["method"], c.method);
  }
  const auto payment = read_purchase(id)["payments"][0];
  EXPECT_EQ(payment["created_by_user_id"], gerant.id);
  EXPECT_EQ(payment["purchase_id"], id);
  EXPECT_EQ(payment["amount"], 1);
  // Payments write no activity row (the purchase wrote one) and send no event.
  EXPECT_EQ(count("activity_log"), 1);
  // Throws away the events gathered so far, including the purchase's own, so that the next check
  // speaks for the payment alone.
  take_events();
  pay({{"purchase_id", id}, {"amount", 1}}, gerant.headers);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(SupplierPayments, RefusalsComeInTheirOrderAndWriteNothing) {
  const auto id = purchase_of(100);
  const std::string deserialize = "Failed to deserialize the JSON body into the target type: ";
  struct Case {
    std::string name;
    std::string body;
    HeaderList headers;
    unsigned status;
    std::string reply_start;
  };
  // The rows follow the order of the checks: body shape, token, role, amount, purchase. A zero
  // amount sent without a token gives 401, and a zero amount for an unknown purchase gives 400,
  // since the amount is judged before the purchase is looked up. A null method is a shape error
  // and not a request for the default.
  const std::vector<Case> cases = {
      {"null method, no token",
       json{{"purchase_id", id}, {"amount", 1}, {"method", nullptr}}.dump(),
       {},
       422,
       deserialize + "method"},
      {"amount as text", json{{"purchase_id", id}, {"amount", "1"}}.dump(), {}, 422, deserialize + "amount"},
      {"array of one", json::array({id}).dump(), {}, 422, deserialize},
      {"no token before the amount", json{{"purchase_id", id}, {"amount", 0}}.dump(), {}, 401, kUnauthorized},
      {"caissier", json{{"purchase_id", id}, {"amount", 0}}.dump(), staff_member("caissier").headers, 403, kForbidden},
      {"zero, unknown purchase", json{{"purchase_id", "nowhere"}, {"amount", 0}}.dump(), gerant.headers, 400,
       R"({"error":"le montant doit etre positif"})"},
      {"negative", json{{"purchase_id", id}, {"amount", -5}}.dump(), gerant.headers, 400,
       R"({"error":"le montant doit etre positif"})"},
      {"past the bound", json{{"purchase_id", id}, {"amount", 2e9}}.dump(), gerant.headers, 400,
       R"({"error":"montant invalide"})"},
      {"unknown purchase", json{{"purchase_id", "nowhere"}, {"amount", 5}}.dump(), gerant.headers, 404,
       R"({"error":"achat introuvable"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = send_text("POST", "/api/supplier-payments", c.body, c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body.substr(0, c.reply_start.size()), c.reply_start) << r.body;
  }
  // A single check after all cases is enough, since any payment let through would leave a row or
  // raise the paid amount.
  EXPECT_EQ(count("supplier_payments"), 0);
  EXPECT_EQ(read_purchase(id)["purchase"]["amount_paid"], 0);
}

TEST_F(SupplierPayments, SimultaneousPaymentsAllCount) {
  const auto id = purchase_of(100);
  // Every call works with a client of its own, so the requests can overlap. If two payments read
  // the same old amount and each wrote back its own sum, the total would end below 100 and the
  // status would be partiel. Ten times 10 is exact in doubles, so 100 can be compared directly.
  const auto replies = at_once(server.port(), 10, [&](HttpClient& own, int) {
    return own.send_json("POST", "/api/supplier-payments", json{{"purchase_id", id}, {"amount", 10}}, gerant.headers);
  });
  for (const auto& r : replies) EXPECT_EQ(r.status, 200u) << r.body;
  const auto purchase = read_purchase(id);
  EXPECT_EQ(purchase["purchase"]["amount_paid"], 100);
  EXPECT_EQ(purchase["purchase"]["status"], "paye");
  EXPECT_EQ(purchase["payments"].size(), 10u);
}

TEST_F(SupplierPayments, ASuppliersPurchasesComeNewestFirstInEveryStatus) {
  const auto other = supplier("Autre");
  // The rows go in as 1, 12 and 5 March, so neither insertion order nor its reverse gives the
  // expected list. The other supplier's row is the latest of all and would come first if the list
  // were not limited to one supplier.
  const auto older = purchase_row(supplier_id, "2026-03-01T10:00:00+00:00", 5, 0, "annule");
  const auto newest = purchase_row(supplier_id, "2026-03-12T10:00:00+00:00", 5, 5, "paye");
  const auto middle = purchase_row(supplier_id, "2026-03-05T10:00:00+00:00", 5, 1, "partiel");
  purchase_row(other, "2026-03-13T10:00:00+00:00", 5, 0, "non_paye");
  // The supplier is deactivated before the list is read: its purchases must remain visible.
  ASSERT_EQ(send("DELETE", "/api/suppliers/" + supplier_id, json::object(), gerant.headers).status, 200u);

  const auto r = get("/api/suppliers/" + supplier_id + "/purchases", gerant.headers);
  ASSERT_EQ(r.status, 200u) << r.body;
  std::vector<std::string> ids;
  for (const auto& purchase : r.json()) ids.push_back(purchase["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{newest, middle, older}));
  // An entry in the list has the same form as the purchase from a single read.
  EXPECT_EQ(r.json()[0], read_purchase(newest)["purchase"]);
  // An unknown supplier gives an empty list and not a 404.
  EXPECT_EQ(get("/api/suppliers/nowhere/purchases", gerant.headers).body, "[]");
  EXPECT_EQ(get("/api/suppliers/nowhere/purchases", {}).status, 401u);
}

}  // namespace
}  // namespace zel::test

/*
 * Posts payments with extreme amounts to the HTTP endpoint and checks which are refused, with
 * which message, and that a refusal stores no row. Each case supplies only its money fields; the
 * loop adds a fresh order and a valid method.
 */
#include <gtest/gtest.h>

#include "payments/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class PaymentBounds : public CashDesk {};

// The bound comes after the sign's own check, and ties no payment to its order's total.
TEST_F(PaymentBounds, EachAmountOfAPaymentIsAtMostABillionInMagnitude) {
  struct Case {
    const char* name;
    json body;
    unsigned status;
    const char* error;
  };
  // The limit itself, 1e9, is accepted. A discount is bounded on both sides, so -2e9 is refused
  // although negative discounts are otherwise allowed.
  const std::vector<Case> cases = {
      {"a bounded amount", {{"amount", 1e9}}, 200, nullptr},
      {"more than its order", {{"amount", 15000}}, 200, nullptr},
      {"an amount past the bound", {{"amount", 1e308}}, 400, "montant invalide"},
      {"zero keeps its own message", {{"amount", 0}}, 400, "le montant doit etre positif"},
      {"a negative huge amount", {{"amount", -1e308}}, 400, "le montant doit etre positif"},
      {"received past the bound", {{"amount", 100}, {"received_amount", 1e10}}, 400, "montant invalide"},
      {"a discount past the bound", {{"amount", 100}, {"discount", 2e9}}, 400, "montant invalide"},
      {"a negative discount past the bound", {{"amount", 100}, {"discount", -2e9}}, 400, "montant invalide"},
      {"a bounded discount", {{"amount", 100}, {"discount", 1e9}}, 200, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An accepted payment can settle its order, and a paid order refuses further payments, so
    // cases cannot share one.
    const auto id = order(10000);
    auto body = c.body;
    body["order_id"] = id;
    body["method"] = "especes";
    // A gerant may give discounts; a caissier would get 403 on the bounded one.
    const auto r = post("/api/payments", body, gerant.headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.error) {
      EXPECT_EQ(r.json()["error"], c.error);
      EXPECT_EQ(sql_text("SELECT COUNT(*) FROM payments WHERE order_id = ?", id), "0");
    }
  }
}

}  // namespace
}  // namespace zel::test

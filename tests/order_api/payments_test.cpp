/*
 * Reads an order's payments over HTTP and checks their order and content. Payment rows are
 * inserted by SQL, so the listing is tested apart from the taking of payments.
 */
#include <gtest/gtest.h>

#include "order_api/fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class OrderPayments : public test::OrderApiTest {
 public:
  test::HttpResponse payments(const std::string& order_id, const test::HeaderList& headers) {
    return client.get("/api/orders/" + order_id + "/payments", headers);
  }
  std::string order = place(t1, json::array({line(dish(10000), 1)}))["id"];
};

// No payments means an empty array with status 200, not an error.
TEST_F(OrderPayments, AnOrderWithoutPaymentsHasAnEmptyList) {
  const auto r = payments(order, as("chef_cuisine"));
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "[]");
}

TEST_F(OrderPayments, PaymentsComeOldestFirstVoidedOnesIncluded) {
  const auto cashier = user_of("caissier");
  // The later payment is inserted first, so a listing in insertion order would fail: 10:01 must
  // come before 10:05. The early one is voided and must still be listed.
  test::run_sql(state(),
                "INSERT INTO payments (id, order_id, method, amount, received_amount, change_amount, status, "
                "created_by_user_id, created_at, voided_at, voided_by_user_id, void_reason) VALUES "
                "('late', ?, 'carte', 6000, NULL, NULL, 'valide', NULL, '2026-06-15T10:05:00Z', NULL, "
                "NULL, NULL), "
                "('early', ?, 'especes', 4000, 5000, 1000, 'annule', ?, '2026-06-15T10:01:00Z', "
                "'2026-06-15T10:02:00Z', ?, 'erreur')",
                order, order, cashier, cashier);
  const auto r = payments(order, guest_at(t1));
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto listed = r.json();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], "early");
  EXPECT_EQ(listed[0]["status"], "annule");
  EXPECT_EQ(listed[0]["voided_by_user_id"], cashier);
  EXPECT_EQ(listed[1]["id"], "late");
  // A NULL column comes out as JSON null, not as zero.
  EXPECT_EQ(listed[1]["received_amount"], nullptr);
}

}  // namespace
}  // namespace zel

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

TEST_F(OrderPayments, AnOrderWithoutPaymentsHasAnEmptyList) {
  const auto r = payments(order, as("chef_cuisine"));
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "[]");
}

TEST_F(OrderPayments, PaymentsComeOldestFirstVoidedOnesIncluded) {
  const auto cashier = user_of("caissier");
  test::run_sql(state(),
                "INSERT INTO payments (id, order_id, method, amount, received_amount, change_amount, status, "
                "created_by_user_id, created_at, voided_at, voided_by_user_id, void_reason) VALUES "
                "('late', '" +
                    order +
                    "', 'carte', 6000, NULL, NULL, 'valide', NULL, '2026-06-15T10:05:00Z', NULL, "
                    "NULL, NULL), "
                    "('early', '" +
                    order + "', 'especes', 4000, 5000, 1000, 'annule', '" + cashier +
                    "', '2026-06-15T10:01:00Z', '2026-06-15T10:02:00Z', '" + cashier + "', 'erreur')");
  const auto r = payments(order, guest_at(t1));
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body.find(R"([{"id":"early","order_id":")" + order +
                        R"(","method":"especes","amount":4000.0,"received_amount":5000.0,"change_amount":1000.0,)"
                        R"("discount":0.0,"status":"annule","created_by_user_id":")" +
                        cashier +
                        R"(","created_at":"2026-06-15T10:01:00Z","idempotency_key":null,)"
                        R"("voided_at":"2026-06-15T10:02:00Z","voided_by_user_id":")" +
                        cashier + R"(","void_reason":"erreur"},{"id":"late",)"),
            0u)
      << r.body;
  EXPECT_EQ(r.json().size(), 2u);
  EXPECT_EQ(r.json()[1]["received_amount"], nullptr);
}

}  // namespace
}  // namespace zel

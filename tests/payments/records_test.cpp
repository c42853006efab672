/*
 * Inserts payment rows by SQL and reads them back through load_order_payments, checking their
 * exact JSON text, their order and the failure on a wrongly typed column. Each test gets its own
 * database in a temporary directory, so ids such as p1 can be reused between tests.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "common/json_writer.hpp"
#include "db/open.hpp"
#include "payments/records.hpp"
#include "support/temp_dir.hpp"

namespace zel::payments {
namespace {

using nlohmann::json;

// Payments written by SQL on a migrated database, read back through the loader.
class PaymentRecords : public ::testing::Test {
 protected:
  // These are the orders and users that the payment rows below refer to.
  void SetUp() override {
    sql("INSERT INTO orders (id, order_number, source, created_at, updated_at) VALUES ('o1', 'CMD-000001', "
        "'caisse', 't0', 't0'), ('o2', 'CMD-000002', 'caisse', 't0', 't0')");
    sql("INSERT INTO users (id, name, role, created_at) VALUES ('u1', 'Caisse', 'caissier', 't0'), "
        "('u2', 'Gerante', 'gerant', 't0')");
  }
  void sql(const std::string& text) {
    auto c = pool->acquire();
    c.db().exec(text);
  }
  std::vector<Payment> load(const std::string& order_id) {
    auto c = pool->acquire();
    return load_order_payments(c.db(), order_id);
  }

  // Members are destroyed in reverse order of declaration, so the pool must stay after the
  // directory: its reference is then released before the directory object goes.
  test::TempDir dir;
  std::shared_ptr<db::Pool> pool = db::open_database(dir.path());
};

// Each tuple appended to this text must list fourteen values in this column order.
constexpr const char* kColumns =
    "INSERT INTO payments (id, order_id, method, amount, received_amount, change_amount, discount, status, "
    "created_by_user_id, created_at, idempotency_key, voided_at, voided_by_user_id, void_reason) VALUES ";

// One row fills the payment fields and the other the voiding fields, so each nullable field is
// seen both set and null. The stored key k"1 must come out escaped, and whole amounts gain a
// decimal, 15000 becoming 15000.0.
TEST_F(PaymentRecords, ReplyFormKeepsFieldOrderWithNullsAndTheValueFormHoldsTheSameObject) {
  sql(std::string(kColumns) +
      "('p1', 'o1', 'especes', 15000, 20000, 5000, 0, 'valide', 'u1', '2026-01-02T03:04:05+00:00', 'k\"1', "
      "NULL, NULL, NULL), "
      "('p2', 'o1', 'carte', 12.5, NULL, NULL, 500, 'annule', NULL, '2026-01-02T03:04:06+00:00', NULL, "
      "'2026-01-02T04:00:00+00:00', 'u2', 'erreur de saisie')");
  const auto payments = load("o1");
  ASSERT_EQ(payments.size(), 2u);

  const std::string first =
      R"({"id":"p1","order_id":"o1","method":"especes","amount":15000.0,"received_amount":20000.0,)"
      R"("change_amount":5000.0,"discount":0.0,"status":"valide","created_by_user_id":"u1",)"
      R"("created_at":"2026-01-02T03:04:05+00:00","idempotency_key":"k\"1","voided_at":null,)"
      R"("voided_by_user_id":null,"void_reason":null})";
  const std::string second =
      R"({"id":"p2","order_id":"o1","method":"carte","amount":12.5,"received_amount":null,"change_amount":null,)"
      R"("discount":500.0,"status":"annule","created_by_user_id":null,"created_at":"2026-01-02T03:04:06+00:00",)"
      R"("idempotency_key":null,"voided_at":"2026-01-02T04:00:00+00:00","voided_by_user_id":"u2",)"
      R"("void_reason":"erreur de saisie"})";
  EXPECT_EQ(json_text(db::to_value(payments[0])), first);
  EXPECT_EQ(json_text(to_json(payments)), "[" + first + "," + second + "]");
  // Comparing parsed objects ignores field order, which the text comparisons above already fix.
  EXPECT_EQ(json(db::to_value(payments[1])), json::parse(second));
}

TEST_F(PaymentRecords, AnOrdersPaymentsComeOldestFirstAndNoOtherOrdersOnes) {
  // Rows are inserted out of time order, and the cancelled one must still be returned. late and
  // same_b share a timestamp; late is both inserted first and lower by id, so either tie-break
  // satisfies the expectation.
  sql(std::string(kColumns) +
      "('late', 'o1', 'carte', 1, NULL, NULL, 0, 'valide', NULL, '2026-01-02T10:00:00+00:00', NULL, NULL, NULL, "
      "NULL), "
      "('other', 'o2', 'carte', 1, NULL, NULL, 0, 'valide', NULL, '2026-01-02T09:00:00+00:00', NULL, NULL, NULL, "
      "NULL), "
      "('early', 'o1', 'especes', 1, NULL, NULL, 0, 'annule', NULL, '2026-01-02T08:00:00+00:00', NULL, NULL, NULL, "
      "NULL), "
      "('same_b', 'o1', 'autre', 1, NULL, NULL, 0, 'valide', NULL, '2026-01-02T10:00:00+00:00', NULL, NULL, "
      "NULL, NULL)");
  std::vector<std::string> ids;
  for (const auto& p : load("o1")) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"early", "late", "same_b"}));
  // An unknown order yields an empty list, not an exception.
  EXPECT_TRUE(load("nobody").empty());
}

TEST_F(PaymentRecords, ARowOfAnotherShapeIsADatabaseFailure) {
  // SQLite can keep text in a numeric column, so the insert succeeds and the failure appears only
  // when the row is read.
  sql(std::string(kColumns) +
      "('p1', 'o1', 'carte', 'beaucoup', NULL, NULL, 0, 'valide', NULL, 't1', NULL, NULL, NULL, NULL)");
  EXPECT_THROW(load("o1"), db::DbError);
}

}  // namespace
}  // namespace zel::payments

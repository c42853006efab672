/*
 * Reads and writes the payments table through fixed statements, decoding whole rows with
 * Payment::from_row. find_payment and read_back_payment run the same query and differ only in what
 * a missing row means: an empty optional for the first, an error for the second.
 */
#include "payments/records.hpp"

namespace zel::payments {
namespace {

// Equal instants keep the order of insertion.
constexpr const char* kPaymentRecordById = "SELECT * FROM payments WHERE id = ?";
// SUM over no rows is NULL, which COALESCE turns into 0.0, a real like the amounts, so the result
// still reads as a double.
constexpr const char* kValidSum =
    "SELECT COALESCE(SUM(amount), 0.0) FROM payments WHERE order_id = ? AND status = 'valide'";
constexpr const char* kOrderPayments = "SELECT * FROM payments WHERE order_id = ? ORDER BY created_at ASC, rowid ASC";
// Eleven columns but ten placeholders, because the status is written as a literal. The columns
// about voiding are left out and take the table's defaults.
constexpr const char* kInsertPayment =
    "INSERT INTO payments (id, order_id, method, amount, received_amount, change_amount, discount, status, "
    "created_by_user_id, created_at, idempotency_key) VALUES (?, ?, ?, ?, ?, ?, ?, 'valide', ?, ?, ?)";

}  // namespace

// Starting from an explicit array makes an empty list come out as [] and not null.
nlohmann::ordered_json to_json(const std::vector<Payment>& payments) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& payment : payments) out.push_back(db::to_value(payment));
  return out;
}

std::optional<Payment> find_payment(db::Database& db, const std::string& id) {
  return db::query_optional(db, kPaymentRecordById, Payment::from_row, id);
}

Payment read_back_payment(db::Database& db, const std::string& id) {
  return db::query_one(db, kPaymentRecordById, Payment::from_row, id);
}

double valid_total(db::Database& db, const std::string& order_id) {
  return db::query_scalar<double>(db, kValidSum, order_id);
}

std::vector<Payment> load_order_payments(db::Database& db, const std::string& order_id) {
  return db::query_all(db, kOrderPayments, Payment::from_row, order_id);
}

void insert_payment(db::Database& db, const NewPayment& payment) {
  // The order of these arguments is the order of the placeholders, with nothing bound for the
  // status.
  db::exec(db, kInsertPayment, payment.id, payment.order_id, payment.method, payment.amount, payment.received_amount,
           payment.change_amount, payment.discount, payment.created_by_user_id, payment.created_at,
           payment.idempotency_key);
}

}  // namespace zel::payments

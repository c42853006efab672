#include "payments/records.hpp"

#include "common/or_null.hpp"

namespace zel::payments {
namespace {

// Equal instants keep the order of insertion.
constexpr const char* kPaymentRecordById = "SELECT * FROM payments WHERE id = ?";
constexpr const char* kValidSum =
    "SELECT COALESCE(SUM(amount), 0.0) FROM payments WHERE order_id = ? AND status = 'valide'";
constexpr const char* kOrderPayments = "SELECT * FROM payments WHERE order_id = ? ORDER BY created_at ASC, rowid ASC";
constexpr const char* kInsertPayment =
    "INSERT INTO payments (id, order_id, method, amount, received_amount, change_amount, discount, status, "
    "created_by_user_id, created_at, idempotency_key) VALUES (?, ?, ?, ?, ?, ?, ?, 'valide', ?, ?, ?)";

}  // namespace

Payment Payment::from_row(const db::Row& row) {
  return Payment{
      .id = row.get<std::string>("id"),
      .order_id = row.get<std::string>("order_id"),
      .method = row.get<std::string>("method"),
      .amount = row.get<double>("amount"),
      .received_amount = row.get<std::optional<double>>("received_amount"),
      .change_amount = row.get<std::optional<double>>("change_amount"),
      .discount = row.get<double>("discount"),
      .status = row.get<std::string>("status"),
      .created_by_user_id = row.get<std::optional<std::string>>("created_by_user_id"),
      .created_at = row.get<std::string>("created_at"),
      .idempotency_key = row.get<std::optional<std::string>>("idempotency_key"),
      .voided_at = row.get<std::optional<std::string>>("voided_at"),
      .voided_by_user_id = row.get<std::optional<std::string>>("voided_by_user_id"),
      .void_reason = row.get<std::optional<std::string>>("void_reason"),
  };
}

nlohmann::ordered_json Payment::to_json() const {
  using J = nlohmann::ordered_json;
  J out;
  out["id"] = id;
  out["order_id"] = order_id;
  out["method"] = method;
  out["amount"] = amount;
  out["received_amount"] = or_null<J>(received_amount);
  out["change_amount"] = or_null<J>(change_amount);
  out["discount"] = discount;
  out["status"] = status;
  out["created_by_user_id"] = or_null<J>(created_by_user_id);
  out["created_at"] = created_at;
  out["idempotency_key"] = or_null<J>(idempotency_key);
  out["voided_at"] = or_null<J>(voided_at);
  out["voided_by_user_id"] = or_null<J>(voided_by_user_id);
  out["void_reason"] = or_null<J>(void_reason);
  return out;
}

nlohmann::ordered_json to_json(const std::vector<Payment>& payments) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& payment : payments) out.push_back(payment.to_json());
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
  db::exec(db, kInsertPayment, payment.id, payment.order_id, payment.method, payment.amount, payment.received_amount,
           payment.change_amount, payment.discount, payment.created_by_user_id, payment.created_at,
           payment.idempotency_key);
}

}  // namespace zel::payments

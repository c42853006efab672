#pragma once
// The payments table: its row, the forms in which replies and events carry it, the reading of
// one order's payments and the one insert, which the cash desk, the seating's deposit and the
// demo data share. Rows decode by column name and strictly: a missing column or a value of
// another storage class is a db::DbError of the statement that read it.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::payments {

// An amount due counts as covered when the sum paid plus this reaches it.
inline constexpr double kPaymentTolerance = 0.01;

struct Payment {
  std::string id;
  std::string order_id;
  std::string method;
  double amount = 0;
  std::optional<double> received_amount;
  std::optional<double> change_amount;
  double discount = 0;
  std::string status;
  std::optional<std::string> created_by_user_id;
  std::string created_at;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> voided_at;
  std::optional<std::string> voided_by_user_id;
  std::optional<std::string> void_reason;

  // db::to_value gives the reply, and once converted to nlohmann::json (keys sorted) the data
  // of the payment events.
  static constexpr auto fields = db::fields(
      db::field("id", &Payment::id), db::field("order_id", &Payment::order_id), db::field("method", &Payment::method),
      db::field("amount", &Payment::amount), db::field("received_amount", &Payment::received_amount),
      db::field("change_amount", &Payment::change_amount), db::field("discount", &Payment::discount),
      db::field("status", &Payment::status), db::field("created_by_user_id", &Payment::created_by_user_id),
      db::field("created_at", &Payment::created_at), db::field("idempotency_key", &Payment::idempotency_key),
      db::field("voided_at", &Payment::voided_at), db::field("voided_by_user_id", &Payment::voided_by_user_id),
      db::field("void_reason", &Payment::void_reason));

  static Payment from_row(const db::Row& row) { return db::from_row<Payment>(row); }
};

nlohmann::ordered_json to_json(const std::vector<Payment>& payments);

// A payment as it is written: valid, never voided yet.
struct NewPayment {
  std::string id;
  std::string order_id;
  std::string method;
  double amount = 0;
  std::optional<double> received_amount{};
  std::optional<double> change_amount{};
  double discount = 0;
  std::optional<std::string> created_by_user_id{};
  std::string created_at;
  std::optional<std::string> idempotency_key{};
};

// Writes the payment on the caller's transaction. A method the table refuses, an order or user
// id that names no row and an idempotency key already stored are a db::DbError.
void insert_payment(db::Database& db, const NewPayment& payment);

// The payment of that id, if there is one. Throws db::DbError.
std::optional<Payment> find_payment(db::Database& db, const std::string& id);
// A payment this request has just written, read back: DbError::no_rows() when it is missing.
Payment read_back_payment(db::Database& db, const std::string& id);

// The sum of the order's valid payments; 0 without any. Throws db::DbError.
double valid_total(db::Database& db, const std::string& order_id);

// Every payment of the order, voided ones included, oldest first; none for an unknown order.
// Throws db::DbError.
std::vector<Payment> load_order_payments(db::Database& db, const std::string& order_id);

}  // namespace zel::payments

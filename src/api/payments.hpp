#pragma once
// A payment as stored: its row, the forms in which replies and events carry it, and the reading
// of one order's payments. Rows decode by column name and strictly: a missing column or a
// value of another storage class is a db::DbError of the statement that read it.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "db/statement.hpp"

namespace zel::api {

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

  static Payment from_row(const db::Row& row);
  // The 14 keys in field order, a missing value as null: the reply, and once converted to
  // nlohmann::json (keys sorted) the data of the payment events.
  nlohmann::ordered_json to_json() const;
};

nlohmann::ordered_json to_json(const std::vector<Payment>& payments);

// Every payment of the order, voided ones included, oldest first; none for an unknown order.
// Throws db::DbError.
std::vector<Payment> load_order_payments(db::Database& db, const std::string& order_id);

}  // namespace zel::api

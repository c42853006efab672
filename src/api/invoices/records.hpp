#pragma once
// Invoices, business invoices and credit notes as stored, their reply forms, and the payment
// status that reads add from the order's payments. Rows decode by column name and strictly
// (a db::DbError of the statement that read them), so the stored position of due_date does
// not matter.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "db/statement.hpp"

namespace zel::api {

// The number a document carries until it is issued: unique because the id is.
inline constexpr const char* kDraftNumberPrefix = "__brouillon_";

// The customer's details, each document keeping its own copy as the client typed it.
struct InvoiceCustomer {
  std::optional<std::string> name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> nif;   // tax identification number
  std::optional<std::string> stat;  // statistical registration number
  std::optional<std::string> company;
};

struct Invoice {
  std::string id;
  std::string invoice_number;
  std::optional<std::string> order_id;
  InvoiceCustomer customer;  // the customer_ columns
  std::string issue_date;
  std::optional<std::string> due_date;
  double subtotal = 0;
  double tax_amount = 0;
  double discount_amount = 0;
  double service_charge = 0;
  double delivery_fee = 0;
  double total = 0;  // the order's, without the delivery fee beside it
  std::string document_type;
  std::string status;
  std::optional<std::string> related_invoice_id;
  std::optional<std::string> cancelled_reason;
  std::optional<std::string> created_by_user_id;
  std::string created_at;
  std::string updated_at;

  static Invoice from_row(const db::Row& row);
  // The direct form: the 25 keys in field order, a missing value as null.
  nlohmann::ordered_json to_json() const;
};

// The document of that id, if there is one. Throws db::DbError.
std::optional<Invoice> find_invoice(db::Database& db, const std::string& id);
// A document this request has just written, read back: DbError::no_rows() when it is missing.
Invoice read_back_invoice(db::Database& db, const std::string& id);

// "non_paye" while nothing is paid, "partiel" while the total exceeds the paid amount by more
// than the tolerance, "paye" otherwise.
const char* invoice_payment_status(double total, double paid);

}  // namespace zel::api

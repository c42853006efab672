#pragma once
// Invoices, business invoices and credit notes as stored, their reply forms, and the payment
// status that reads add from the order's payments. Rows decode by column name and strictly
// (a db::DbError of the statement that read them), so the stored position of due_date does
// not matter.

#include <optional>
#include <string>

#include "db/database.hpp"
#include "db/record.hpp"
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

  static constexpr auto fields = db::fields(
      db::field("customer_name", &InvoiceCustomer::name), db::field("customer_phone", &InvoiceCustomer::phone),
      db::field("customer_email", &InvoiceCustomer::email), db::field("customer_address", &InvoiceCustomer::address),
      db::field("customer_nif", &InvoiceCustomer::nif), db::field("customer_stat", &InvoiceCustomer::stat),
      db::field("customer_company", &InvoiceCustomer::company));
};

// The customer's columns stand between the order and the dates, in the table as in the replies.
struct Invoice : InvoiceCustomer {
  std::string id;
  std::string invoice_number;
  std::optional<std::string> order_id;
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

  static constexpr auto fields = db::fields(
      db::field("id", &Invoice::id), db::field("invoice_number", &Invoice::invoice_number),
      db::field("order_id", &Invoice::order_id), db::base<InvoiceCustomer>(),
      db::field("issue_date", &Invoice::issue_date), db::field("due_date", &Invoice::due_date),
      db::field("subtotal", &Invoice::subtotal), db::field("tax_amount", &Invoice::tax_amount),
      db::field("discount_amount", &Invoice::discount_amount), db::field("service_charge", &Invoice::service_charge),
      db::field("delivery_fee", &Invoice::delivery_fee), db::field("total", &Invoice::total),
      db::field("document_type", &Invoice::document_type), db::field("status", &Invoice::status),
      db::field("related_invoice_id", &Invoice::related_invoice_id),
      db::field("cancelled_reason", &Invoice::cancelled_reason),
      db::field("created_by_user_id", &Invoice::created_by_user_id), db::field("created_at", &Invoice::created_at),
      db::field("updated_at", &Invoice::updated_at));
};

// The document of that id, if there is one. Throws db::DbError.
std::optional<Invoice> find_invoice(db::Database& db, const std::string& id);
// A document this request has just written, read back: DbError::no_rows() when it is missing.
Invoice read_back_invoice(db::Database& db, const std::string& id);

// "non_paye" while nothing is paid, "partiel" while the total exceeds the paid amount by more
// than the tolerance, "paye" otherwise.
const char* invoice_payment_status(double total, double paid);

}  // namespace zel::api

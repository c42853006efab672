#include "api/invoices/records.hpp"

#include "common/or_null.hpp"
#include "payments/records.hpp"

namespace zel::api {
namespace {

constexpr const char* kInvoiceById = "SELECT * FROM invoices WHERE id = ?";

}  // namespace

Invoice Invoice::from_row(const db::Row& row) {
  auto text = [&](db::ColumnName column) { return row.get<std::optional<std::string>>(column); };
  return Invoice{
      .id = row.get<std::string>("id"),
      .invoice_number = row.get<std::string>("invoice_number"),
      .order_id = text("order_id"),
      .customer = {text("customer_name"), text("customer_phone"), text("customer_email"), text("customer_address"),
                   text("customer_nif"), text("customer_stat"), text("customer_company")},
      .issue_date = row.get<std::string>("issue_date"),
      .due_date = text("due_date"),
      .subtotal = row.get<double>("subtotal"),
      .tax_amount = row.get<double>("tax_amount"),
      .discount_amount = row.get<double>("discount_amount"),
      .service_charge = row.get<double>("service_charge"),
      .delivery_fee = row.get<double>("delivery_fee"),
      .total = row.get<double>("total"),
      .document_type = row.get<std::string>("document_type"),
      .status = row.get<std::string>("status"),
      .related_invoice_id = text("related_invoice_id"),
      .cancelled_reason = text("cancelled_reason"),
      .created_by_user_id = text("created_by_user_id"),
      .created_at = row.get<std::string>("created_at"),
      .updated_at = row.get<std::string>("updated_at"),
  };
}

nlohmann::ordered_json Invoice::to_json() const {
  using J = nlohmann::ordered_json;
  J out;
  out["id"] = id;
  out["invoice_number"] = invoice_number;
  out["order_id"] = or_null<J>(order_id);
  out["customer_name"] = or_null<J>(customer.name);
  out["customer_phone"] = or_null<J>(customer.phone);
  out["customer_email"] = or_null<J>(customer.email);
  out["customer_address"] = or_null<J>(customer.address);
  out["customer_nif"] = or_null<J>(customer.nif);
  out["customer_stat"] = or_null<J>(customer.stat);
  out["customer_company"] = or_null<J>(customer.company);
  out["issue_date"] = issue_date;
  out["due_date"] = or_null<J>(due_date);
  out["subtotal"] = subtotal;
  out["tax_amount"] = tax_amount;
  out["discount_amount"] = discount_amount;
  out["service_charge"] = service_charge;
  out["delivery_fee"] = delivery_fee;
  out["total"] = total;
  out["document_type"] = document_type;
  out["status"] = status;
  out["related_invoice_id"] = or_null<J>(related_invoice_id);
  out["cancelled_reason"] = or_null<J>(cancelled_reason);
  out["created_by_user_id"] = or_null<J>(created_by_user_id);
  out["created_at"] = created_at;
  out["updated_at"] = updated_at;
  return out;
}

std::optional<Invoice> find_invoice(db::Database& db, const std::string& id) {
  return db::query_optional(db, kInvoiceById, Invoice::from_row, id);
}

Invoice read_back_invoice(db::Database& db, const std::string& id) {
  return db::query_one(db, kInvoiceById, Invoice::from_row, id);
}

const char* invoice_payment_status(double total, double paid) {
  if (!(paid > 0)) return "non_paye";
  if (total > paid + payments::kPaymentTolerance) return "partiel";
  return "paye";
}

}  // namespace zel::api

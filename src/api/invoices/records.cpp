/*
 * Looks up stored invoices by id, with absence either returned or thrown, and grades how far one
 * is paid.
 */
#include "api/invoices/records.hpp"

#include "payments/records.hpp"

namespace zel::api {
namespace {

constexpr const char* kInvoiceById = "SELECT * FROM invoices WHERE id = ?";

}  // namespace

std::optional<Invoice> find_invoice(db::Database& db, const std::string& id) {
  return db::query_optional(db, kInvoiceById, db::from_row<Invoice>, id);
}

Invoice read_back_invoice(db::Database& db, const std::string& id) {
  return db::query_one(db, kInvoiceById, db::from_row<Invoice>, id);
}

const char* invoice_payment_status(double total, double paid) {
  // Written as a negation so that a NaN amount also counts as unpaid.
  if (!(paid > 0)) return "non_paye";
  if (total > paid + payments::kPaymentTolerance) return "partiel";
  return "paye";
}

}  // namespace zel::api

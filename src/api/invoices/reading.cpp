#include "api/guards.hpp"
#include "api/invoices/records.hpp"
#include "api/invoices/routes.hpp"
#include "api/routes.hpp"
#include "api/payments/records.hpp"
#include "db/transaction.hpp"

namespace zel::api {
namespace {

constexpr const char* kAll = "SELECT * FROM invoices ORDER BY created_at DESC";

// The object-value form (keys sorted) with the payment status of the document's order. A
// failed sum is a failure, never a document shown unpaid.
nlohmann::json with_payment_status(db::Database& db, const Invoice& document) {
  const double paid = document.order_id ? valid_payments_total(db, *document.order_id) : 0;
  nlohmann::json value = document.to_json();
  value["payment_status"] = invoice_payment_status(document.total, paid);
  return value;
}

// One read snapshot, so that every document is measured against the same payments.
http::Response list_invoices(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  auto tx = db::Transaction::read(*state.pool);
  auto out = nlohmann::json::array();
  for (const auto& document : db::query_all(tx.db(), kAll, Invoice::from_row)) {
    out.push_back(with_payment_status(tx.db(), document));
  }
  return json_reply(out);
}

http::Response get_invoice(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  auto tx = db::Transaction::read(*state.pool);
  const auto document = find_invoice(tx.db(), std::string(request.param("id")));
  if (!document) throw ApiError::not_found("facture");
  return json_reply(with_payment_status(tx.db(), *document));
}

}  // namespace

void register_invoice_reading_routes(Routes& routes) {
  routes.get("/api/invoices", list_invoices);
  routes.get("/api/invoices/:id", get_invoice);
}

}  // namespace zel::api

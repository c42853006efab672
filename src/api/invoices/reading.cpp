#include "api/guards.hpp"
#include "api/invoices/records.hpp"
#include "api/invoices/routes.hpp"
#include "api/routes.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "payments/records.hpp"

namespace zel::api {
namespace {

// Each document with what its order's valid payments sum to, in one statement.
constexpr const char* kAllWithPaid =
    "SELECT i.*, (SELECT total(p.amount) FROM payments p WHERE p.order_id = i.order_id AND p.status = 'valide') "
    "AS paid FROM invoices i ORDER BY i.created_at DESC";

// The object-value form (keys sorted) with the payment status of the document's order. A
// failed sum is a failure, never a document shown unpaid.
nlohmann::json with_payment_status(const Invoice& document, double paid) {
  auto value = db::to_value<nlohmann::json>(document);
  value["payment_status"] = invoice_payment_status(document.total, paid);
  return value;
}

http::Response list_invoices(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  auto connection = state.pool->acquire();
  const auto documents = db::query_all(connection.db(), kAllWithPaid, [](const db::Row& row) {
    return with_payment_status(db::from_row<Invoice>(row), row.get<double>("paid"));
  });
  return json_reply(nlohmann::json(documents));
}

http::Response get_invoice(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  auto tx = db::Transaction::read(*state.pool);
  const auto document = find_invoice(tx.db(), std::string(request.param("id")));
  if (!document) throw ApiError::not_found("facture");
  const double paid = document->order_id ? payments::valid_total(tx.db(), *document->order_id) : 0;
  return json_reply(with_payment_status(*document, paid));
}

}  // namespace

void register_invoice_reading_routes(Routes& routes) {
  // Every document of every year: off the I/O threads.
  routes.get("/api/invoices", list_invoices, Exec::Read);
  routes.get("/api/invoices/:id", get_invoice);
}

}  // namespace zel::api

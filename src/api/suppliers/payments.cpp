// Payments of supplier debts, each purchase's paid amount and status following them, and the
// purchases of one supplier.

#include <string>

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "api/suppliers/records.hpp"
#include "api/suppliers/routes.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

using suppliers::SupplierPurchase;

// Payments are kept as rows of their own, while the purchase carries their running sum in
// amount_paid.
constexpr const char* kInsertSupplierPayment =
    "INSERT INTO supplier_payments (id, purchase_id, amount, method, created_by_user_id, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?)";
// From the stored amount, so that simultaneous payments all count; exact comparisons.
constexpr const char* kPay =
    "UPDATE supplier_purchases SET amount_paid = amount_paid + ?1, status = CASE "
    "WHEN amount_paid + ?1 >= total_amount THEN 'paye' WHEN amount_paid + ?1 > 0 THEN 'partiel' "
    "ELSE 'non_paye' END WHERE id = ?2";
// Newest purchase first; for equal dates the higher rowid leads.
constexpr const char* kOfSupplier =
    "SELECT * FROM supplier_purchases WHERE supplier_id = ? ORDER BY purchase_date DESC, rowid DESC";

struct CreateSupplierPaymentDto {
  std::string purchase_id;
  double amount = 0;
  // A request without a method is recorded as "especes".
  std::string method;

  static constexpr auto record = http::record(
      "CreatePaymentDto", http::member("purchase_id", &CreateSupplierPaymentDto::purchase_id).at_most(kMaxIdText),
      http::member("amount", &CreateSupplierPaymentDto::amount),
      http::member("method", &CreateSupplierPaymentDto::method).at_most(kMaxMethodText).or_default("especes"));
};

// Any status takes the payment, and more than is due is taken whole.
http::Response create_supplier_payment(const AppState& state, http::Request&, CreateSupplierPaymentDto dto,
                                       const auth::Claims& caller) {
  // Written as a negation so that NaN is refused too: NaN > 0 is false, but NaN <= 0 is false as
  // well and would let it through.
  if (!(dto.amount > 0)) throw ApiError::bad_request("le montant doit etre positif");
  bounds::checked_amount(dto.amount);
  const auto purchase = db::write(*state.pool, [&](db::Database& db) {
    // Called only for its 404, so an unknown purchase stops here before a payment row is inserted.
    suppliers::load_purchase(db, dto.purchase_id);
    db::exec(db, kInsertSupplierPayment, new_id(), dto.purchase_id, dto.amount, dto.method, caller.sub,
             now_rfc3339(*state.clock));
    // Both assignments see amount_paid as it was before the update, which is why the CASE adds the
    // amount again. With a total of 100 and 30 paid, a payment of 50 gives 80 and 'partiel'; a
    // further 20 gives 100 and 'paye'.
    db::exec(db, kPay, dto.amount, dto.purchase_id);
    // Loaded a second time because the row read above predates the payment.
    return suppliers::load_purchase(db, dto.purchase_id);
  });
  return record_reply(purchase);
}

// An unknown supplier has no purchases.
http::Response list_supplier_purchases(const AppState& state, http::Request& request) {
  const std::string id(request.param("id"));
  require_admin_or_gerant(state, request);
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kOfSupplier, SupplierPurchase::from_row, id));
}

}  // namespace

void register_supplier_payment_routes(Routes& routes) {
  routes.post("/api/supplier-payments",
              with_body<CreateSupplierPaymentDto>(require_admin_or_gerant, create_supplier_payment));
  routes.get("/api/suppliers/:id/purchases", list_supplier_purchases, Exec::Blocking);
}

}  // namespace zel::api

/*
 * Loads a supplier or a purchase by its id and throws a not-found ApiError when there is none, so
 * callers never handle an empty result. Working on the caller's database handle, both also see
 * rows written earlier in the same transaction.
 */
#include "api/suppliers/records.hpp"

#include "common/api_error.hpp"

namespace zel::api::suppliers {
namespace {

constexpr const char* kSupplierById = "SELECT * FROM suppliers WHERE id = ?";
constexpr const char* kPurchaseById = "SELECT * FROM supplier_purchases WHERE id = ?";

}  // namespace

Supplier load_supplier(db::Database& db, const std::string& id) {
  auto supplier = db::query_optional(db, kSupplierById, Supplier::from_row, id);
  if (!supplier) throw ApiError::not_found("fournisseur");
  return std::move(*supplier);
}

SupplierPurchase load_purchase(db::Database& db, const std::string& id) {
  auto purchase = db::query_optional(db, kPurchaseById, SupplierPurchase::from_row, id);
  if (!purchase) throw ApiError::not_found("achat");
  return std::move(*purchase);
}

}  // namespace zel::api::suppliers
